#include "RetainedSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <unordered_set>

namespace knotwell {

long FreeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return 1L << 20;
  const long most = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 20));
  long open = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (const dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++open;
    closedir(dir);
    --open;  // the listing's own descriptor
  } else {
    for (int fd = 0; fd < most; ++fd)
      if (fcntl(fd, F_GETFD) != -1) ++open;
  }
  return std::max(0L, most - open);
}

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

bool RetainedSources::HasRoomForOneMore() {
  if (retained_.size() >= kMostRetained) return false;
  if (retained_.size() < room_) return true;
  // Counting each kept source as one descriptor has used up the room; the descriptors really open
  // may leave more.
  room_ = retained_.size() + static_cast<size_t>(std::max(0L, FreeDescriptors() - kSpareDescriptors));
  return retained_.size() < room_;
}

bool RetainedSources::Release(int i, HWAVFILE source) {
  if (comesAgain_[static_cast<size_t>(i)] && HasRoomForOneMore()) {
    retained_.emplace(names_[i], source);
    return true;
  }
  return WavClose(source) == 0;
}

}  // namespace knotwell
