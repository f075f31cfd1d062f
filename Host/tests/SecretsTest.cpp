#include "Secrets.h"

#include <gtest/gtest.h>

namespace Host
{
namespace
{
TEST(Secrets, areReplacedWhereverTheyOccur)
{
    const struct {
        const char* secret;
        const char* text;
        const char* masked;
    } cases[] = {
        {"geheim", "", ""},
        {"geheim", "geheim, ungeheim and geheimgeheim", "***, un*** and ******"},
        {"top secret", "http://admin:top secret@camera", "http://admin:***@camera"},
        {"it's-secret", "'it's-secret'", "'***'"},
        {"p%40ss", "p%40ss, p@ss", "***, ***"},
        {"p@ss/x", "p%40ss%2Fx, p@ss/x", "***, ***"},
        {"100%", "100%, 100%25", "***, ***"},
        {"", "nothing to hide", "nothing to hide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Secrets secrets;
        secrets.add(c.secret);
        EXPECT_EQ(secrets.mask(c.text), c.masked);
    }
}

TEST(Secrets, leaveNoPartOfALongerOne)
{
    Secrets secrets;
    secrets.add("secret");
    secrets.add("secret-longer");
    secrets.add("top-secret");
    EXPECT_EQ(secrets.mask("secret secret-longer top-secret"), "*** *** ***");
}

TEST(Secrets, ofAFewCharactersAreHiddenWhereTheyStandAlone)
{
    Secrets secrets;
    secrets.add("a");
    secrets.add("*");
    EXPECT_EQ(secrets.mask("a camera at http://b:a@h *"), "*** camera at http://b:***@h ***");
}

TEST(Secrets, areFoundInWordsOfTheCommandLine)
{
    const struct {
        const char* argument;
        const char* text;
        const char* masked;
    } cases[] = {
        {"http://admin:top secret@camera", "top secret", "***"},
        {"admin:geheim@camera", "geheim", "***"},
        {"--device=http://admin:it's-secret@camera", "it's-secret", "***"},
        {"--set=url=http://admin:geheim", "geheim", "***"},
        {"http://admin:geheim", "geheim", "***"},
        {"yard 12:30.mp4", "yard 12:30.mp4", "yard 12:30.mp4"},
        {"http://camera:8080", "camera:8080", "camera:8080"},
        {"-", "-", "-"},
        {"", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        Secrets secrets;
        secrets.addFrom(c.argument);
        EXPECT_EQ(secrets.mask(c.text), c.masked);
    }
}

TEST(MaskAddresses, findsThemInAnyText)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"", ""},
        {"no address here", "no address here"},
        {"  two  blanks\n", "  two  blanks\n"},
        {"to http://admin:geheim@camera failed", "to http://admin:***@camera failed"},
        {"argument: 'http://admin:geheim@camera'", "argument: 'http://admin:***@camera'"},
        {"admin:geheim@camera", "admin:***@camera"},
        {"rtsp://a:b@c rtsp://d:e@f", "rtsp://a:***@c rtsp://d:***@f"},
        {"mail user@example.org", "mail user@example.org"},
        {"at 12:30 http://camera:80", "at 12:30 http://camera:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(maskAddresses(c.text), c.masked);
    }
}
}  // namespace
}  // namespace Host
