// Feeds arbitrary files to the readers of offline user files, template files
// and desktop attendance tables, and arbitrary texts to the codecs that take
// caller values. The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "ambrix/hrdbtables.h"
#include "ambrix/offlinefiles.h"

namespace af = ambrixfiles;

namespace {
template <std::size_t N>
void eachRecord(std::span<const std::uint8_t> file, auto&& take) {
  for (std::size_t at = 0; at + N <= file.size(); at += N) {
    std::array<std::uint8_t, N> record;
    std::memcpy(record.data(), file.data() + at, N);
    take(record);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  switch (selector % 4) {
    case 0:
      (void)af::holdsSsrUsers(file.size(), file);
      eachRecord<af::kUserRecordSize>(file, [](const af::UserRecord& r) {
        // What a record gives back is put again without harm.
        (void)af::decodeUser(af::encodeUser(af::decodeUser(r)));
      });
      eachRecord<af::kSsrUserRecordSize>(file, [](const af::SsrUserRecord& r) {
        (void)af::decodeSsrUser(af::encodeSsrUser(af::decodeSsrUser(r)));
      });
      break;
    case 1:
      eachRecord<af::kTemplateRecordSize>(file, [](const af::TemplateRecord& r) {
        const af::Template t = af::decodeTemplate(r);
        // A template handed out comes back as the same record.
        if (af::encodeTemplate(t) != af::encodeTemplate(af::decodeTemplate(af::encodeTemplate(t)))) __builtin_trap();
      });
      break;
    case 2: {
      // Caller texts: time zones, base64, names, numbers.
      const af::User user{static_cast<std::int32_t>(selector) << 20, std::string(text), std::string(text), selector,
                          selector, std::string(text), -static_cast<std::int32_t>(selector)};
      (void)af::decodeUser(af::encodeUser(user));
      (void)af::decodeSsrUser(af::encodeSsrUser(user));
      const auto bytes = af::base64Decode(text, af::kTemplateBytes);
      if (bytes.size() > af::kTemplateBytes) __builtin_trap();
      if (af::base64Decode(af::base64Encode(bytes), af::kTemplateBytes) != bytes) __builtin_trap();
      (void)af::numberValue(text);
      (void)af::decimalValue(text);
      break;
    }
    case 3: {
      const af::TableKind kind = static_cast<af::TableKind>((selector >> 2) % 3);
      if (const auto records = af::readTable(file, kind, af::DateRange{})) {
        for (const af::HrdbRecord& r : *records)
          for (std::size_t f = 0; f < af::kHrdbFields; ++f)
            if (r.field(static_cast<af::HrdbField>(f)).size() >= af::kHrdbFieldWidths[f]) __builtin_trap();
        (void)af::mergeDayRecords(*records, *records, *records);
      }
      break;
    }
  }
  return 0;
}
