#include "Console.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace Host
{
namespace
{
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string contents(std::FILE* file)
{
    std::rewind(file);
    char buffer[1000];
    return {buffer, std::fread(buffer, 1, sizeof buffer, file)};
}

TEST(Console, masksPasswordsInEveryLine)
{
    const FilePtr file(std::tmpfile(), std::fclose);
    Console(file.get()).line("no answer from http://admin:geheim@192.0.2.1");
    EXPECT_EQ(contents(file.get()), "no answer from http://admin:***@192.0.2.1\n");
}

TEST(Console, showsNoProgressWhereThereIsNoTerminal)
{
    const FilePtr file(std::tmpfile(), std::fclose);
    Console console(file.get());
    console.progress("50 %");
    console.clearProgress();
    EXPECT_EQ(contents(file.get()), "");
}
}  // namespace
}  // namespace Host
