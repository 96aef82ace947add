cmake_minimum_required(VERSION 3.25)
# Reads the module's dynamic symbol table and fails on any export that is
# not the module's, any import beyond the host services and a short list
# of C library routines, and any needed library other than libc.
if(NOT MODULE)
  message(FATAL_ERROR "usage: cmake -DMODULE=path -P check_symbols.cmake")
endif()

set(expected_exports
  VwGetRtns VwAllocProc VwFreeProc VwSetUser VwSetSoRtn VwGetData VwSetData
  VwLocalUp VwLocalDown VwStreamTell VwStreamSeek VwStreamOpen
  VwStreamSection VwStreamRead VwGetInfo VwDoSpecial VwStreamClose
  VwStreamReadRecord VwGetSectionDataFunc VwSetSectionDataFunc SODummy
  VwEnsOverlayId EnsInit version)
set(allowed_imports
  SYSNativeAlloc SYSNativeLock SYSNativeUnlock SYSNativeFree UTGetGlobalOption
  malloc free memset memcpy memmove memcmp __stack_chk_fail __memcpy_chk
  __memset_chk __memmove_chk)
# Weak references the C runtime's start files leave in every object.
set(runtime_weak _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable
  __cxa_finalize __gmon_start__)

execute_process(COMMAND nm -D --defined-only ${MODULE}
                OUTPUT_VARIABLE defined RESULT_VARIABLE rc1)
execute_process(COMMAND nm -D --undefined-only ${MODULE}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE rc2)
execute_process(COMMAND readelf -d ${MODULE}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc3)
if(rc1 OR rc2 OR rc3)
  message(FATAL_ERROR "nm or readelf failed on ${MODULE}")
endif()

set(errors "")
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ @]+)(@.*)?$" "\\1" name "${line}")
  list(APPEND seen ${name})
  if(NOT name IN_LIST expected_exports)
    string(APPEND errors "unexpected export: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS expected_exports)
  if(NOT name IN_LIST seen)
    string(APPEND errors "missing export: ${name}\n")
  endif()
endforeach()

string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* ([^ @]+)(@.*)?$" "\\1" name "${line}")
  if(NOT name IN_LIST allowed_imports AND NOT name IN_LIST runtime_weak)
    string(APPEND errors "unexpected import: ${name}\n")
  endif()
endforeach()

string(REGEX MATCHALL "NEEDED[^\n]*\\[([^]]+)\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${entry}")
  if(NOT lib STREQUAL "libc.so.6")
    string(APPEND errors "unexpected needed library: ${lib}\n")
  endif()
endforeach()

if(errors)
  message(FATAL_ERROR "${MODULE}:\n${errors}")
endif()
message(STATUS "symbols of ${MODULE} are as expected")
