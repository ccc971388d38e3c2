// Reading every entry of a 64 MiB archive, half stored as is and half zero-run encoded, against
// a plain read of the same bytes of the same file; zero-run decoding against memcpy of its
// output. Prints the ratios after the runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "platform/system/File.h"

namespace {

// Ids follow from this count: the loop in Archive() gives 1 to 64 to the stored half and 65 to 128
// to the zero-run half.
constexpr int kEntriesPerHalf = 64;
constexpr size_t kStoredPerEntry = 512 * 1024;  // 64 entries x 512 KiB = 32 MiB per half

// runIds, runRaw and runEncoded are filled together, so the same index in each means the same
// entry. The offsets in ranges count from the start of the file, and the sizes are those on disk,
// not the raw ones.
struct BenchArchive {
  std::string path;
  std::vector<int32_t> storedIds, runIds, allIds;
  std::map<int32_t, std::pair<uint64_t, uint64_t>> ranges;  // id to offset and stored size
  uint64_t storedBegin = 0, storedBytes = 0;                // the contiguous region of each half
  uint64_t runBegin = 0, runBytes = 0;
  std::vector<std::vector<uint8_t>> runRaw, runEncoded;  // raw and descrambled stored bytes
  uint64_t runRawBytes = 0;
};

uint32_t g_seed = 12345;
// The arithmetic wraps at 32 bits. Callers shift the result down and use the high bits, because
// the low ones repeat quickly: the lowest bit simply alternates. With the fixed seed the archive
// has the same contents on every run, as long as the order of the draws stays the same.
uint32_t Next() { return g_seed = g_seed * 1664525u + 1013904223u; }

// Raw words as pictures and meshes have them: nonzero stretches of 1 to 64 words between zero
// runs of 1 to 32 words, filled until the encoding reaches the stored size.
std::vector<uint8_t> RunsRaw(size_t storedTarget) {
  std::vector<uint8_t> raw;
  size_t stored = 0;
  // Each pass needs room for the longest stretch, 64 words or 256 bytes, plus the 8 bytes counted
  // for a zero run. The count therefore never passes the target: for 524288 it ends between 524028
  // and 524288. A target below 264 gives an empty result.
  while (stored + 64 * 4 + 8 <= storedTarget) {
    size_t words = 1 + (Next() >> 16) % 64;
    for (size_t i = 0; i < words; ++i) {
      // The set low bit keeps the word from being zero, which would split the stretch with a zero
      // word of its own.
      uint32_t w = Next() | 1;
      raw.insert(raw.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4);
    }
    stored += words * 4;
    // The bytes added by resize are zero, so this line is the zero run itself: 4 to 128 bytes.
    raw.resize(raw.size() + 4 * (1 + (Next() >> 16) % 32));
    stored += 8;
  }
  return raw;
}

const BenchArchive& Archive() {
  // Built on the first call and then shared by every benchmark. main makes that first call before
  // the runs, so the building and writing of the file fall outside the timings.
  static const BenchArchive archive = [] {
    BenchArchive a;
    a.path = platform::TempFolder() + "/bench.dpd";
    struct Item {
      datalink::Record record;
      std::vector<uint8_t> stored;
    };
    std::vector<Item> items;
    for (int i = 0; i < 2 * kEntriesPerHalf; ++i) {
      Item it;
      bool stored = i < kEntriesPerHalf;
      it.record.id = static_cast<uint16_t>(i + 1);
      it.record.kind = stored ? 1 : 2;
      std::snprintf(it.record.name, sizeof it.record.name, "entry%03d", i);
      std::vector<uint8_t> raw;
      if (stored) {
        raw.resize(kStoredPerEntry);
        for (auto& b : raw) b = static_cast<uint8_t>(Next() >> 24);
        it.stored = raw;
        a.storedIds.push_back(it.record.id);
      } else {
        raw = RunsRaw(kStoredPerEntry);
        datalink::ZeroRunEncode(raw.data(), raw.size(), it.stored);
        a.runIds.push_back(it.record.id);
        a.runRawBytes += raw.size();
        // Copied before the scrambling below, so that BM_ZeroRunDecode can pass these bytes
        // straight to the decoder.
        a.runEncoded.push_back(it.stored);
        a.runRaw.push_back(std::move(raw));
      }
      // raw has been moved into runRaw by now in the zero-run case, so its size has to come from
      // there. A stored entry has equal raw and stored sizes.
      it.record.rawSize = static_cast<uint32_t>(stored ? it.stored.size() : a.runRaw.back().size());
      it.record.storedSize = static_cast<uint32_t>(it.stored.size());
      datalink::ScrambleEntryBytes(it.stored.data(), 0, it.stored.size());
      items.push_back(std::move(it));
    }
    // The record table comes first, with one slot more than there are entries for the end record:
    // 129 slots for 128 entries. The entries' bytes are appended behind it.
    std::vector<uint8_t> image((items.size() + 1) * datalink::kRecordSize);
    // The extra last pass writes only the end record, whose offset is then the size of the whole
    // file.
    for (size_t i = 0; i <= items.size(); ++i) {
      datalink::Record end;
      end.id = datalink::kEndId;
      // Both choices are lvalues of the same type, so r refers to the item's own record and the
      // offset set below is stored there.
      datalink::Record& r = i < items.size() ? items[i].record : end;
      r.offset = static_cast<uint32_t>(image.size());
      if (i == 0) a.storedBegin = image.size();
      if (i == static_cast<size_t>(kEntriesPerHalf)) a.runBegin = image.size();
      if (i < items.size()) {
        a.allIds.push_back(r.id);
        a.ranges[r.id] = {r.offset, r.storedSize};
        image.insert(image.end(), items[i].stored.begin(), items[i].stored.end());
      }
      // Tested after the append, so that the half's last entry is counted: 64 x 524288 = 33554432
      // bytes.
      if (i + 1 == static_cast<size_t>(kEntriesPerHalf)) a.storedBytes = image.size() - a.storedBegin;
      if (i + 1 == items.size()) a.runBytes = image.size() - a.runBegin;
      // Encoded only once the offset is known. image.data() is taken afresh here because the
      // insert above may have moved the buffer.
      datalink::EncodeRecord(r, image.data() + i * datalink::kRecordSize);
    }
    if (!platform::WriteFileReplacing(a.path, image.data(), image.size())) std::abort();
    return a;
  }();
  return archive;
}

// The baseline: each entry's stored bytes read into a fresh block of their own, as a loader
// that keeps one block per file would read them.
void PlainRead(benchmark::State& state, const std::vector<int32_t>& ids, uint64_t bytes) {
  int fd = platform::FileOpen(Archive().path, platform::OpenMode::ReadExisting);
  std::vector<void*> blocks(ids.size());
  for (auto _ : state) {
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto& [offset, size] = Archive().ranges.at(ids[i]);
      // The allocation is timed on purpose, together with the page faults of the first write into
      // the block. The blocks are kept until the pass ends, so none is reused within it.
      blocks[i] = std::malloc(size);
      platform::FileSeek(fd, static_cast<int64_t>(offset), 0);
      if (platform::FileRead(fd, blocks[i], size) != static_cast<int64_t>(size)) state.SkipWithError("short read");
    }
    benchmark::ClobberMemory();
    // Freeing is left out of the time, as it is in ArchiveRead.
    state.PauseTiming();
    for (void* b : blocks) std::free(b);
    state.ResumeTiming();
  }
  platform::FileClose(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ArchiveRead(benchmark::State& state, const std::vector<int32_t>& ids, uint64_t bytes) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass gets a new link. Creating, opening, freeing and closing happen while the timer is
    // paused, so the Read calls are what is measured.
    auto link = std::make_unique<CDataLink>();
    if (link->Open(Archive().path.c_str()) != 1) state.SkipWithError("open failed");
    state.ResumeTiming();
    for (int32_t id : ids) benchmark::DoNotOptimize(link->Read(id));
    state.PauseTiming();
    for (int32_t id : ids) link->Free(id);
    link.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Each plain and archive pair gets the same ids and the same byte count, so the ratio of their
// times is also the inverse ratio of their throughputs.
void BM_PlainReadStoredEntries(benchmark::State& state) {
  PlainRead(state, Archive().storedIds, Archive().storedBytes);
}
void BM_ArchiveStoredEntries(benchmark::State& state) {
  ArchiveRead(state, Archive().storedIds, Archive().storedBytes);
}
// The bytes counted here are the encoded ones on disk, not the larger raw output.
void BM_PlainReadZeroRunEntries(benchmark::State& state) { PlainRead(state, Archive().runIds, Archive().runBytes); }
void BM_ArchiveZeroRunEntries(benchmark::State& state) { ArchiveRead(state, Archive().runIds, Archive().runBytes); }
void BM_PlainReadEveryEntry(benchmark::State& state) {
  PlainRead(state, Archive().allIds, Archive().storedBytes + Archive().runBytes);
}
void BM_ArchiveEveryEntry(benchmark::State& state) {
  ArchiveRead(state, Archive().allIds, Archive().storedBytes + Archive().runBytes);
}

// Decoding speed against memcpy, both over the zero-run entries' raw bytes in memory.
void BM_MemcpyRaw(benchmark::State& state) {
  const BenchArchive& a = Archive();
  std::vector<std::vector<uint8_t>> dst;
  // The vectors are zero-filled here, so their pages are already touched before the timing starts,
  // in this benchmark and in the decoding one alike.
  for (const auto& raw : a.runRaw) dst.emplace_back(raw.size());
  for (auto _ : state) {
    for (size_t i = 0; i < a.runRaw.size(); ++i) std::memcpy(dst[i].data(), a.runRaw[i].data(), a.runRaw[i].size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.runRawBytes));
}

void BM_ZeroRunDecode(benchmark::State& state) {
  const BenchArchive& a = Archive();
  // Decoding needs zero-filled output; every pass writes the same words, so the zeros stay.
  std::vector<std::vector<uint8_t>> dst;
  for (const auto& raw : a.runRaw) dst.emplace_back(raw.size());
  for (auto _ : state) {
    for (size_t i = 0; i < a.runEncoded.size(); ++i)
      datalink::ZeroRunDecode(dst[i].data(), dst[i].size(), a.runEncoded[i].data(), a.runEncoded[i].size(), nullptr);
    benchmark::ClobberMemory();
  }
  // Checked once, outside the timed loop, so the comparison costs the figure nothing.
  for (size_t i = 0; i < dst.size(); ++i)
    if (dst[i] != a.runRaw[i]) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.runRawBytes));
}

// Wall time is used so that waiting for the file counts too. All the benchmarks share one unit,
// which lets RatioReporter divide their times directly.
BENCHMARK(BM_PlainReadStoredEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveStoredEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadZeroRunEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveZeroRunEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZeroRunDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times are keyed by the bare function name, since the full benchmark name gets a suffix from
// UseRealTime. The names main passes to the print methods must match the registered functions
// exactly.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& r : runs) {
      // Single runs overwrite one another until a median arrives; after that they no longer
      // replace it.
      if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.function_name))
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        medians_.insert(r.run_name.function_name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const char* name, const char* baseline, const char* target) {
    // Prints nothing when either benchmark was filtered out. The count checks come first because
    // operator[] would insert a zero for a missing name.
    if (!times_.count(name) || !times_.count(baseline) || times_[baseline] <= 0) return;
    std::printf("%-52s %6.3f  (%s)\n", what, times_[name] / times_[baseline], target);
  }
  // Speed is the inverse of time, so the division is turned round. This holds because both
  // benchmarks handle the same number of raw bytes: 5 ms for the baseline and 20 ms for the named
  // one give 0.250.
  void PrintSpeedRatio(const char* what, const char* name, const char* baseline, const char* target) {
    if (!times_.count(name) || !times_.count(baseline) || times_[name] <= 0) return;
    std::printf("%-52s %6.3f  (%s)\n", what, times_[baseline] / times_[name], target);
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // A fixed mmap threshold: glibc's sliding one would hand the baseline's freed blocks back
  // already faulted in, while the archive's larger buffers stay above it and always come fresh.
  // Loading data once and keeping it, as the programs do, always touches fresh pages.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Initialize takes the library's own flags out of argv, so whatever is left for the next check
  // is unknown and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const BenchArchive& a = Archive();
  // The zero-run half is the last in the file, so its start plus its length is the size of the
  // whole archive, record table included.
  std::printf("archive: %.1f MiB, stored half %.1f MiB, zero-run half %.1f MiB stored / %.1f MiB raw\n",
              (a.runBegin + a.runBytes) / 1048576.0, a.storedBytes / 1048576.0, a.runBytes / 1048576.0,
              a.runRawBytes / 1048576.0);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("stored entries, time / plain read", "BM_ArchiveStoredEntries", "BM_PlainReadStoredEntries",
                      "target at most 1.3");
  reporter.PrintRatio("zero-run entries, time / plain read of their bytes", "BM_ArchiveZeroRunEntries",
                      "BM_PlainReadZeroRunEntries", "for information");
  reporter.PrintRatio("every entry, time / plain read of the file", "BM_ArchiveEveryEntry", "BM_PlainReadEveryEntry",
                      "for information");
  reporter.PrintSpeedRatio("zero-run decoding, speed / memcpy speed", "BM_ZeroRunDecode", "BM_MemcpyRaw",
                           "target at least 0.25");
  benchmark::Shutdown();
  return 0;
}
