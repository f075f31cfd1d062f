#include "Program.h"

#include "Console.h"
#include "DeviceAddress.h"
#include "Output.h"
#include "TimeText.h"
#include "commands/Command.h"
#include "media/Ffmpeg.h"
#include "platform/Interrupt.h"
#include "platform/Terminal.h"

#include <CLI/CLI.hpp>
#include <Tavro8/ResultCode.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <json/value.h>

namespace Host
{
namespace
{
constexpr const char* about = "Loads the driver module and puts what it can do on a command line.\n"
                              "Results go to standard output; messages, the log and progress to standard error.";

constexpr const char* footer = R"(
Examples:
  kelvo-host --device http://admin:secret@192.0.2.10 info
  kelvo-host --device http://admin@192.0.2.10 --password-file secret.txt live --seconds 30 --audio --output yard.mp4
  kelvo-host --json --device http://admin:secret@192.0.2.10:8080 live --snapshot yard.png
  kelvo-host --device http://admin:secret@192.0.2.10 live --count 50 --discard --seconds 60
  kelvo-host --device http://admin:secret@192.0.2.10 --set localServerPort=32001 events --seconds 60
  kelvo-host --device http://admin:secret@192.0.2.10 relay 0 on
  kelvo-host --device http://admin:secret@192.0.2.10 ptz absolute --pan 30 --tilt 10 --zoom 2
  kelvo-host --device http://admin:secret@192.0.2.10 settings set codec=H.265 resolution=1920x1080 brightness=130
  kelvo-host --device http://admin:secret@192.0.2.10 talk --input announcement.mp3
  kelvo-host --device http://admin:secret@192.0.2.10 recordings --begin 2026-11-01 --end 2026-12-01
  kelvo-host --device http://admin:secret@192.0.2.10 playback --begin 2026-11-20T14:00Z --end 2026-11-20T14:05Z --output yard.mp4

`kelvo-host COMMAND --help` tells the options of a command. All numbers count from 0. In user and password of the
address, characters such as @ and : may be percent-encoded.

Exit status:
  0    done
  2    the command line cannot be used
  3    the device is unreachable, or refused the connection or a call
  4    the operation failed
  130  interrupted; files are complete. A second Ctrl-C ends at once

With --json, a command that ends with 3 or 4 tells why in its last event, `failure`: `message` is the sentence that
standard error has too, `code` the result of the module, left out when the failure is the host's own.)";

/// The parser with the options of all commands; what they fill must outlive it.
void describe(CLI::App& app, CommonOptions& options, const std::vector<std::unique_ptr<Command>>& commands)
{
    app.name("kelvo-host");
    app.description(about);
    app.footer(footer);
    app.set_version_flag("--version", std::string("kelvo-host ") + KELVO_HOST_VERSION);
    app.fallthrough();             // the common options may also follow the command
    app.require_subcommand(0, 1);  // none is refused with the list of them
    describeCommonOptions(app, options);
    for (const auto& command : commands) {
        CLI::App& part = *app.add_subcommand(command->getName(), command->getSummary());
        part.footer("`kelvo-host --help` tells the options that all commands have, such as --device.");
        command->describeOptions(part);
    }
}

/// Throws the parser's error when the command line names none.
Command& chosenCommand(const CLI::App& app, const std::vector<std::unique_ptr<Command>>& commands)
{
    std::string names;
    for (const auto& command : commands) {
        if (app.got_subcommand(command->getName()))
            return *command;
        names.append(names.empty() ? "" : ", ").append(command->getName());
    }
    throw CLI::ValidationError("name a command: " + names);
}

/// From here on no password that the user has given appears anywhere.
void hidePasswords(Console& console, int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        console.hideIn(argv[i]);
    if (const char* variable = std::getenv(passwordVariable))
        console.hide(variable);
}

/// A word that nobody expected, so that anything may be in it, a password above all.
std::string shownStray(const std::string& word)
{
    if (word.starts_with("--"))
        return word.substr(0, word.find('='));
    if (word.starts_with('-'))
        return word.substr(0, 2);
    const DeviceAddress address(word);
    // "secret@host" is what a blank leaves of an address that was not quoted.
    if (const std::size_t at = word.rfind('@'); at != std::string::npos && !address.hasPassword())
        return std::string(maskedPassword) + word.substr(at);
    return address.hasPassword() || !address.hasUsablePort() ? address.masked() : word;
}

/// The parser's own sentence repeats the words as they are.
std::string sentenceAboutStrays(const CLI::App& app)
{
    std::string shown;
    bool valueFollows = false;  // an unknown option may have a value, which may be a password
    for (const std::string& word : app.remaining(true)) {
        if (!valueFollows || word.starts_with('-'))
            shown.append(shown.empty() ? "" : " ").append(shownStray(word));
        valueFollows = word.starts_with('-');
    }
    return "not understood: " + shown;
}

/// The page for whoever mistyped something: that of the command, if one was named.
std::string helpCommand(const CLI::App& app)
{
    std::string words = app.get_name();
    for (const CLI::App* part = &app; !part->get_subcommands().empty();) {
        part = part->get_subcommands().front();
        words.append(" ").append(part->get_name());
    }
    return words + " --help";
}

/// Help and version are successes that the parser reports like failures.
ExitStatus explainParseError(const CLI::App& app, const CLI::ParseError& error, Console& console)
{
    if (error.get_exit_code() == 0) {
        app.exit(error);
        return ExitStatus::done;
    }
    const bool strays = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
    console.foreignLine("kelvo-host: " + (strays ? sentenceAboutStrays(app) : std::string(error.what())));
    console.line('`' + helpCommand(app) + "` tells how it is used.");
    return ExitStatus::usage;
}

/// What to say behind the failure of a command whose channel the module does not know.
std::string channelHint(const Failure& failure, const Command& command, const CommonOptions& options)
{
    const bool unknown = failure.getResult() == Tavro8::toResult(Tavro8::ResultCode::notFound);
    if (!unknown || command.getChannel().value_or(0) < options.channels)
        return {};
    return "; the device is taken to have " + countText(options.channels, "channel") + ", name more with --channels";
}

/// For people the sentence, for programs the event too.
ExitStatus report(const Failure& failure, const std::string& hint, Console& console, Output& output)
{
    const std::string sentence = failure.what() + hint;
    console.clearProgress();
    console.line("kelvo-host: " + sentence);
    if (failure.getStatus() == ExitStatus::refused || failure.getStatus() == ExitStatus::failed) {
        Json::Value fields(Json::objectValue);
        if (failure.getResult())
            fields["code"] = *failure.getResult();
        fields["message"] = console.masked(sentence);
        output.event("failure", fields, {});
    }
    return failure.getStatus();
}

ExitStatus runCommand(Command& command, const CommonOptions& options, Console& console, const Interrupt& interrupt)
{
    Output output(std::cout, options.json, isTerminal(stdout) ? &console : nullptr);
    Monitor monitor;
    try {
        const ExitStatus status = command.run({options, console, output, interrupt.token(), monitor});
        if (status != ExitStatus::done || !output.hasFailed())
            return status;
        throw Failure(ExitStatus::failed, "the results cannot be written to standard output");
    } catch (const Failure& failure) {
        return report(failure, channelHint(failure, command, options), console, output);
    } catch (const std::exception& e) {
        const std::string reason = maskAddresses(console.masked(e.what()));
        return report(Failure(ExitStatus::failed, "unexpected failure: " + reason), {}, console, output);
    }
}

ExitStatus run(int argc, const char* const* argv)
{
    Console console(stderr);
    hidePasswords(console, argc, argv);
    const auto commands = makeCommands();
    CommonOptions options;
    CLI::App app;
    Command* command = nullptr;
    try {
        describe(app, options, commands);
        app.parse(argc, argv);
        command = &chosenCommand(app, commands);
    } catch (const CLI::ParseError& error) {
        return explainParseError(app, error, console);
    }
    // FFmpeg prints to standard error by itself; what matters reaches the user as a result of its functions.
    av_log_set_level(AV_LOG_QUIET);
    const Interrupt interrupt;
    return runCommand(*command, options, console, interrupt);
}
}  // namespace

int runProgram(int argc, const char* const* argv)
{
    return static_cast<int>(run(argc, argv));
}
}  // namespace Host
