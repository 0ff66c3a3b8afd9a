// WriteMp4File: the header, then the chunks' bytes, read range by range from the inputs (runs
// of samples stored back to back in one input in one read) into a large buffer written out in
// whole blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "media/uMp4Boxes.h"
#include "media/uMp4Writer.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"

namespace {

constexpr size_t kBlock = 4u << 20;

class TOutFile {
 public:
  ~TOutFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  bool Write(const uint8_t* data, size_t size) {
    return WriteAll(fd_, reinterpret_cast<const char*>(data), size);
  }
  // Starts writing [at, at + size) to the disk without waiting, so the pages the file dirties
  // go out as it grows instead of all at once at the end.
  void StartWriteback(uint64_t at, uint64_t size) {
    ::sync_file_range(fd_, static_cast<off_t>(at), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Sets the patched bytes of samples [first, end) of a track, read to run.
void ApplyPatches(const TMp4OutTrack& track, size_t first, size_t end, uint8_t* run) {
  for (const TMp4BytePatch& patch : track.Patches) {
    if (patch.Sample < first || patch.Sample >= end) continue;
    uint64_t at = patch.Offset;
    for (size_t i = first; i < patch.Sample; ++i) at += track.Samples[i].Size;
    if (patch.Offset < track.Samples[patch.Sample].Size) run[at] = patch.Byte;
  }
}

// The bytes being gathered for the next write (room for one sample larger than a block, too).
struct TBlock {
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(kBlock);
  size_t Used = 0;
};

}  // namespace

bool WriteMp4File(const std::string& path, const std::vector<std::string>& inputs,
                  const std::vector<TMp4OutTrack>& tracks, const std::function<bool()>& cancelled,
                  const std::function<void(uint64_t, uint64_t)>& progress, std::string& error) {
  std::vector<TMp4OutChunk> chunks = InterleaveChunks(tracks, 0.5);
  std::vector<uint8_t> header;
  if (!LayOutMp4(tracks, chunks, header)) {
    error = "Оглавление файла не удалось составить.";
    return false;
  }
  uint64_t total = header.size();
  for (const TMp4OutTrack& track : tracks)
    for (const TMp4OutSample& sample : track.Samples) total += sample.Size;
  std::vector<std::unique_ptr<TFileByteSource>> in;
  for (const std::string& input : inputs) {
    in.push_back(std::make_unique<TFileByteSource>());
    std::string why;
    if (!in.back()->Open(input, why)) {
      error = "Не удалось открыть " + input + ": " + why;
      return false;
    }
  }
  TOutFile out;
  if (!out.Open(path)) {
    error = "Не удалось создать " + path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& text) {
    error = text;
    out.Close();
    DeleteFileIfExists(path);
    return false;
  };
  auto write_failure = [&]() {
    return "Не удалось записать " + path + ": " + std::strerror(errno);
  };
  if (!out.Write(header.data(), header.size())) return fail(write_failure());
  uint64_t written = header.size();
  TBlock block;
  auto flush = [&]() {
    if (!out.Write(block.Bytes.data(), block.Used)) return false;
    out.StartWriteback(written, block.Used);
    written += block.Used;
    block.Used = 0;
    if (progress) progress(written, total);
    return true;
  };
  for (const TMp4OutChunk& chunk : chunks) {
    const std::vector<TMp4OutSample>& samples = tracks[chunk.Track].Samples;
    for (size_t i = chunk.First; i < chunk.First + chunk.Count;) {
      // A run of samples stored back to back in one input, read at once.
      size_t end = i + 1;
      uint64_t size = samples[i].Size;
      while (end < chunk.First + chunk.Count && samples[end].Input == samples[i].Input &&
             samples[end].Pos == samples[i].Pos + size && size + samples[end].Size <= kBlock)
        size += samples[end++].Size;
      if (block.Used + size > block.Bytes.size()) {
        if (cancelled && cancelled()) return fail("Отменено.");
        if (!flush()) return fail(write_failure());
        if (size > block.Bytes.size()) block.Bytes.resize(size);
      }
      if (!in[samples[i].Input]->ReadAt(samples[i].Pos, block.Bytes.data() + block.Used, size))
        return fail("Не удалось прочитать " + inputs[samples[i].Input] +
                    ": файл короче, чем говорит его оглавление.");
      ApplyPatches(tracks[chunk.Track], i, end, block.Bytes.data() + block.Used);
      block.Used += size;
      i = end;
    }
  }
  if (!flush() || !out.Close()) return fail(write_failure());
  return true;
}
