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

TEST(Console, masksKnownPasswordsInEveryLine)
{
    const FilePtr file(std::tmpfile(), std::fclose);
    Console console(file.get());
    console.hide("ge heim");
    console.hideIn("--device=http://a:p'ss@b");
    console.line("no answer to ge heim and p'ss");
    console.foreignLine("no answer to ge heim and p'ss");
    EXPECT_EQ(contents(file.get()), "no answer to *** and ***\nno answer to *** and ***\n");
    EXPECT_EQ(console.masked("ge heim"), "***");
}

TEST(Console, masksWhatLooksLikeAPasswordInWordsOfOthersOnly)
{
    const FilePtr file(std::tmpfile(), std::fclose);
    Console console(file.get());
    console.line("write http://user:password@host");
    console.foreignLine("no answer from http://admin:geheim@192.0.2.1");
    EXPECT_EQ(contents(file.get()), "write http://user:password@host\nno answer from http://admin:***@192.0.2.1\n");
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
