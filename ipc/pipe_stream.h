/*
 * Adapts an os::NamedPipe to ByteStream so the frame functions can run over it. Each call is
 * forwarded unchanged, and only a reference is held, so the pipe must outlive the stream.
 */
#pragma once

#include "ipc/frame.h"
#include "os/named_pipe.h"

namespace tavrel::ipc {

class PipeStream : public ByteStream {
 public:
  explicit PipeStream(os::NamedPipe& pipe) : pipe_(pipe) {}
  bool Read(char* buffer, size_t capacity, size_t* got) override { return pipe_.Read(buffer, capacity, got); }
  bool Write(const char* data, size_t size, size_t* written) override {
    return pipe_.Write(data, size, written);
  }

 private:
  os::NamedPipe& pipe_;
};

}  // namespace tavrel::ipc
