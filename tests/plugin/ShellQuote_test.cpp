#include "ShellQuote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs `shell -c "<printf> <quoted>"` and returns what the shell handed
// to printf as its arguments, each followed by a NUL byte.
std::string ThroughShell(const char* shell, const std::string& script)
{
    int out[2];
    if (pipe(out) != 0) return "<pipe failed>";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(shell, shell, "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string result;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

TEST(ShellQuote, QuotesInSingleQuotes)
{
    EXPECT_EQ(ShellQuote("").str(), "''");
    EXPECT_EQ(ShellQuote("a b").str(), "'a b'");
    EXPECT_EQ(ShellQuote("it's").str(), "'it'\\''s'");
}

// Every byte but NUL, weighted toward what means something to a shell,
// must come through /bin/sh and bash as exactly one unchanged argument.
// Many values share one shell run, so ten thousand cost a few hundred
// shells.
TEST(ShellQuote, RandomValuesSurviveRealShellsAsOneArgument)
{
    std::mt19937 random(20261222);
    const std::string special = "'\"\\$`\n-=;&|<>(){}[]*?!~# \t";
    auto value = [&] {
        std::string s;
        size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) {
            if (random() % 2) s += special[random() % special.size()];
            else s += static_cast<char>(1 + random() % 255);
        }
        return s;
    };

    const int total = 10000, batch = 50;
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        for (int done = 0; done < total; done += batch) {
            std::vector<std::string> values;
            std::string script = "printf '%s\\0'";
            std::string expected;
            for (int i = 0; i < batch; ++i) {
                values.push_back(value());
                script += " " + ShellQuote(values.back()).str();
                expected += values.back();
                expected += '\0';
            }
            std::string got = ThroughShell(shell, script);
            if (got != expected) {
                for (const std::string& v : values) {
                    std::string alone = ThroughShell(shell, "printf '%s\\0' " + ShellQuote(v).str());
                    ASSERT_EQ(alone, v + std::string(1, '\0')) << shell << " changed a value";
                }
                FAIL() << shell << ": a batch differs, though each value alone passed";
            }
        }
    }
}

} // namespace
