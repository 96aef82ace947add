// The engine's output device, made by ssf_enter (engine.cpp): a
// conversion written there reaches JavaScript as it is written, never
// whole in the engine's memory or file system, and the worker takes it
// with engine.takeOutput().
#pragma once

namespace ssfweb {

inline constexpr char kOutputDevice[] = "/dev/ssf-output";

}  // namespace ssfweb
