#pragma once

#include <string>

#include "os/process.h"

namespace tavrel {

// Detached threads that relay a child's output until its pipe breaks. Each owns its pipe end and
// nothing else, so it may outlive the engine.
void StartXrayOutputPump(os::PipeReader pipe, const char* stream);
void StartTun2SocksOutputPump(os::PipeReader pipe, const char* stream);

// A chunk without its trailing carriage returns and line feeds.
std::string TrimLineEnds(std::string chunk);

}  // namespace tavrel
