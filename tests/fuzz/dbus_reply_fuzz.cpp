// Fuzz entry for what the desktop services read from a bus: a stream of messages cut and
// parsed as the connection does, each body walked by its signature and read as the two
// replies the inhibitor waits for; and the input read as a bus address. Nothing may
// crash, overread or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/dbus_connection.h"
#include "desktop/dbus_wire.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovanta::dbus;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view stream = input;
  while (!stream.empty()) {
    const std::optional<size_t> length = MessageSize(stream);
    if (!length || *length == 0 || *length > stream.size()) break;
    if (const std::optional<Message> m = ParseMessage(stream.substr(0, *length))) {
      (void)ReturnedObjectPath(*m);
      (void)ReturnedUnixFd(*m);
      Reader r(m->body, m->bigEndian);
      std::string_view signature = m->signature;
      while (!signature.empty() && r.Skip(signature)) {
      }
    }
    stream.remove_prefix(*length);
  }
  (void)ParseMessage(input);
  (void)ParseAddresses(input);
  return 0;
}
