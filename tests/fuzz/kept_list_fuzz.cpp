// Fuzz entry for the window's list kept on disk, which anything may have written: the
// input read as that file. Nothing may crash or allocate without bound, and a list it
// accepts is written back and read again to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/framework/list_store.h"
#include "ui/framework/local_names.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovanta::ui;
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<KeptList> list = DecodeKeptList(input);
  if (!list) return 0;
  const QByteArray written = EncodeKeptList(*list);
  const std::optional<KeptList> again = DecodeKeptList(written);
  if (!again || EncodeKeptList(*again) != written) std::abort();
  return 0;
}
