# The viewer's sources that answer its API without its HTTP server: the
# documents, windows and bookmarks, the cell and row JSON, find, the
# query checks and the per-file handlers.  ssfview links them beside its
# server; the engine for the browser (web/) links them alone, so a file
# they need goes here.  Paths are relative to this folder.
set(SSF_VIEWER_API_SOURCES
  src/api_find.cpp
  src/api_read.cpp
  src/cell_json.cpp
  src/disposition.cpp
  src/document.cpp
  src/export_rules.cpp
  src/file_answers.cpp
  src/file_budget.cpp
  src/find.cpp
  src/params.cpp
  src/query.cpp
  src/reader_pool.cpp
  src/responses.cpp
  src/row_index.cpp
  src/rows_json.cpp)
