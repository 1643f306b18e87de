// The read-back of a burn and what reporting a burn's progress costs, each
// beside its baseline in the same run:
// - VerifyReadBack: torchlet-verify comparing a 256 MiB image with its disc
//   (a plain file, as a simulated disc is), against DdDirect, `dd
//   iflag=direct bs=1M` reading the same disc: the pace of the drive itself;
// - DockBurnFollowed: a 700 MB image burnt on a simulated drive from the
//   Dock, as a person burns it (the plug-in's command line through the
//   sandbox's recorder, cdrskin asked for its progress with -v), the Dock
//   following the job's progress, against DockBurnNotFollowed, the same with
//   the Dock's --no-progress; both with --no-verify, so the burn alone counts;
// - BurnWithProgress: the same image burnt by the recorder alone, against
//   BurnWithoutProgress, cdrskin run in the same sandbox with the same
//   options and no -v: what asking the tool for its progress costs.
// TMPDIR (else /tmp) holds the images: about 2 GB while it runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long MIB = 1048576;
constexpr long long READ_BACK_BYTES = 256 * MIB;
// What the plug-in burns at most: an 80-minute CD.
constexpr long long BURN_BYTES = 700 * 1000 * 1000;

std::string BuildDir() { return TORCHLET_BUILD_DIR; }

// The bench's folder, made once and removed at the end.
const std::string& Scratch()
{
    static std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/verify-bench.XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        return pattern;
    }();
    return folder;
}

// Runs `argv` with its output on /dev/null; true when it ends with 0.
bool Run(const std::vector<std::string>& argv)
{
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of `size` random bytes at `path`, on the disk (not only in the
// page cache), made once.
const std::string& RandomFile(const std::string& name, long long size)
{
    static std::map<std::string, std::string> made;
    if (auto found = made.find(name); found != made.end()) return found->second;
    std::string path = Scratch() + "/" + name;
    int random = open("/dev/urandom", O_RDONLY);
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> chunk(MIB);
    for (long long left = size; left > 0;) {
        size_t n = left < MIB ? size_t(left) : chunk.size();
        if (read(random, chunk.data(), n) != ssize_t(n) || write(out, chunk.data(), n) != ssize_t(n))
            throw std::runtime_error("cannot write " + path);
        left -= n;
    }
    fsync(out);
    close(out);
    close(random);
    return made[name] = path;
}

// The read-back's disc: the image copied, synced, so that neither reader
// pays for writing it out.
const std::string& ReadBackDisc()
{
    static std::string disc = [] {
        std::string path = Scratch() + "/disc";
        if (!Run({"/bin/cp", RandomFile("image", READ_BACK_BYTES), path}) || !Run({"/bin/sync", path}))
            throw std::runtime_error("cannot make the disc");
        return path;
    }();
    return disc;
}

void BM_VerifyReadBack(benchmark::State& state)
{
    std::vector<std::string> argv{BuildDir() + "/libexec/torchlet-sandbox/torchlet-verify",
                                  RandomFile("image", READ_BACK_BYTES), ReadBackDisc()};
    for (auto _ : state)
        if (!Run(argv)) state.SkipWithError("the verify failed");
    state.SetBytesProcessed(state.iterations() * READ_BACK_BYTES);
}
BENCHMARK(BM_VerifyReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DdDirect(benchmark::State& state)
{
    std::vector<std::string> argv{"/bin/dd", "if=" + ReadBackDisc(), "of=/dev/null", "iflag=direct", "bs=1M"};
    for (auto _ : state)
        if (!Run(argv)) state.SkipWithError("dd failed");
    state.SetBytesProcessed(state.iterations() * READ_BACK_BYTES);
}
BENCHMARK(BM_DdDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A burn of the 700 MB image in a sandbox of its own state, `command` run
// there by /bin/sh.
void Burn(benchmark::State& state, const std::string& command)
{
    const std::string& image = RandomFile("burn", BURN_BYTES);
    std::string sandboxed = command + " gracetime=0 speed=51 '" + image + "'";
    for (auto _ : state)
        if (!Run({BuildDir() + "/bin/torchlet-sandbox", "--no-verify", "--state", Scratch() + "/burn-state", "--",
                  "/bin/sh", "-c", sandboxed}))
            state.SkipWithError("the burn failed");
    state.SetBytesProcessed(state.iterations() * BURN_BYTES);
}

void BM_BurnWithProgress(benchmark::State& state)
{
    Burn(state, "/usr/cdrtools/bin/cdrecord dev=/dev/disk/ata/cda/raw");
}
BENCHMARK(BM_BurnWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BurnWithoutProgress(benchmark::State& state)
{
    Burn(state, "cdrskin --allow_emulated_drives dev=stdio:/dev/disk/ata/cda/raw");
}
BENCHMARK(BM_BurnWithoutProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same burn from the Dock: the settings, the file requester, then the
// Dock waits for the job and quits.
void DockBurn(benchmark::State& state, bool followed)
{
    const std::string& image = RandomFile("burn", BURN_BYTES);
    std::string script = Scratch() + "/burn-script";
    {
        std::FILE* file = std::fopen(script.c_str(), "w");
        if (!file) throw std::runtime_error("cannot write " + script);
        std::fprintf(file,
                     "right-click 12 12\npick Configure...\ndevice /dev/disk/ata/cda/raw\napply\nclose\n"
                     "double-click 12 12\nchoose %s\nwait-jobs 600\nquit\n",
                     image.c_str());
        std::fclose(file);
    }
    std::vector<std::string> argv{
        BuildDir() + "/bin/torchlet-sandbox", "--no-verify", "--state", Scratch() + "/dock-state", "--",
        BuildDir() + "/bin/torchlet-dock",    "--script",    script};
    if (!followed) argv.push_back("--no-progress");
    for (auto _ : state)
        if (!Run(argv)) state.SkipWithError("the Dock's burn failed");
    state.SetBytesProcessed(state.iterations() * BURN_BYTES);
}

void BM_DockBurnFollowed(benchmark::State& state) { DockBurn(state, true); }
BENCHMARK(BM_DockBurnFollowed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DockBurnNotFollowed(benchmark::State& state) { DockBurn(state, false); }
BENCHMARK(BM_DockBurnNotFollowed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Run({"/bin/rm", "-rf", Scratch()});
}
