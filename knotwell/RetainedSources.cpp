#include "RetainedSources.h"

#include <unordered_set>

namespace knotwell {

RetainedSources::RetainedSources(void *moduleHandle, char *const *names, int count)
    : moduleHandle_(moduleHandle), names_(names), comesAgain_(static_cast<size_t>(count), false) {
  std::unordered_set<std::string_view> later;
  for (int i = count - 1; i >= 0; --i) comesAgain_[static_cast<size_t>(i)] = !later.insert(names[i]).second;
}

RetainedSources::~RetainedSources() {
  for (auto &[name, source] : retained_) WavClose(source);
}

HWAVFILE RetainedSources::Open(int i) {
  if (auto it = retained_.find(names_[i]); it != retained_.end()) {
    HWAVFILE source = it->second;
    retained_.erase(it);
    return source;
  }
  return WavOpen(WAV_VERSION, moduleHandle_, names_[i], nullptr, 0, 0, WAV_MODE_READ);
}

bool RetainedSources::Release(int i, HWAVFILE source) {
  if (comesAgain_[static_cast<size_t>(i)] && retained_.size() < kMostRetained) {
    retained_.emplace(names_[i], source);
    return true;
  }
  return WavClose(source) == 0;
}

}  // namespace knotwell
