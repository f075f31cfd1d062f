#include "CommonOptions.h"

#include "DeviceAddress.h"
#include "DeviceDescription.h"
#include "ExitStatus.h"
#include "TimeText.h"
#include "platform/KnownPaths.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>

namespace Host
{
namespace
{
constexpr std::uint32_t mostChannels = 1024;

void describeDevice(CLI::App& app, CommonOptions& options)
{
    constexpr const char* group = "Device";
    app.add_option("--device", options.device,
                   "Address: http://user:password@host:port, also https://, host, host:port")
        ->type_name("URL")
        ->group(group);
    app.add_option("--password-file", options.passwordFile,
                   "Take the password from the first line of FILE; without it and without\n"
                   "one in the address it is taken from the variable KELVO_DEVICE_PASSWORD\n"
                   "when the address names a user")
        ->type_name("FILE")
        ->group(group);
    app.add_option("--channels", options.channels,
                   "Number of video channels that the device has; those beyond are unknown")
        ->check(CLI::Range(1U, mostChannels).description(""))
        ->type_name("N")
        ->capture_default_str()
        ->group(group);
    app.add_option("--model", options.model,
                   "JSON file with parameters of the model, such as presetCount, rayCount\n"
                   "and maxFpsForCodec; without it everything is allowed. What the host does\n"
                   "not know is passed on with a warning")
        ->type_name("FILE")
        ->group(group);
    app.add_option("--set", options.properties, "Set a property of the device, such as localServerPort=32001")
        ->allow_extra_args(false)
        ->type_name("KEY=VALUE")
        ->group(group);
    app.add_option("--timeout", options.timeout,
                   "Longest wait for the connection, the first picture and the device's answers\n"
                   "(default: 15; for what becomes of settings 100; a search for recordings lasts\n"
                   "as long as the device answers)")
        ->check(CLI::Validator([](std::string& text) { return checkSeconds(text, 0.001, 86400); }, "", "seconds"))
        ->type_name("SECONDS")
        ->group(group);
    app.add_flag("--wait", options.wait,
                 "Keep trying to connect until --timeout has passed; otherwise the first\n"
                 "failed attempt ends the command")
        ->group(group);
}

void describeHost(CLI::App& app, CommonOptions& options)
{
    using Tavro8::LogSeverity;
    static const std::map<std::string, LogSeverity> levels{{"debug", LogSeverity::debug},
                                                           {"info", LogSeverity::info},
                                                           {"warning", LogSeverity::warning},
                                                           {"error", LogSeverity::error}};
    constexpr const char* group = "Host";
    app.add_flag("--json", options.json, "Write results as one JSON object a line")->group(group);
    app.add_option("--module", options.module, "The driver module (default: Kelvo.Uniview.ipd beside this program)")
        ->type_name("PATH")
        ->group(group);
    app.add_option("--repository", options.repository, "Directory of the module's settings (default: one of this user)")
        ->type_name("DIR")
        ->group(group);
    app.add_option("--log", options.logFile, "File that the module's log is also written to")
        ->type_name("FILE")
        ->group(group);
    app.add_option_function<std::string>(
           "--log-level", [&options](const std::string& name) { options.logLevel = levels.at(name); },
           "Lowest severity that is logged: debug, info, warning (default) or error")
        ->check(CLI::IsMember({"debug", "info", "warning", "error"}).description(""))
        ->type_name("LEVEL")
        ->group(group);
}

std::string readPassword(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::string password;
    if (!stream || !std::getline(stream, password))
        throw Failure(ExitStatus::usage, "cannot read a password from " + file.string());
    if (password.ends_with('\r'))
        password.pop_back();
    return password;
}

std::string checkNumber(const std::string& text, double least, double most, const char* kind)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Written so that "nan", which is a number to every parser, is refused too.
    if (error == std::errc{} && stop == end && value >= least && value <= most)
        return {};
    return "\"" + text + "\" is no " + kind + " from " + decimalText(least, least < 1 && least > 0 ? 3 : 0) + " to " +
           decimalText(most, 0);
}
}  // namespace

void describeCommonOptions(CLI::App& app, CommonOptions& options)
{
    options.module = programDirectory() / "Kelvo.Uniview.ipd";
    options.repository = userStateDirectory();
    describeDevice(app, options);
    describeHost(app, options);
}

std::string checkSeconds(const std::string& text, double least, double most)
{
    return checkNumber(text, least, most, "number of seconds");
}

std::string checkNumber(const std::string& text, double least, double most)
{
    return checkNumber(text, least, most, "number");
}

std::string checkWhole(const std::string& text, std::int64_t least, std::int64_t most)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc{} && stop == end && value >= least && value <= most)
        return {};
    return "\"" + text + "\" is no whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

DeviceAddress deviceAddress(const CommonOptions& options)
{
    if (options.device.empty())
        throw Failure(ExitStatus::usage, "name the device: --device http://user:password@host");
    DeviceAddress address(options.device);
    if (!address.hasUsablePort())
        throw Failure(ExitStatus::usage,
                      "the port in the address of the device is no number from 1 to 65535; a password "
                      "is followed by @ and the host: --device http://user:password@host");
    const bool fromFile = !options.passwordFile.empty();
    if (fromFile && address.hasPassword())
        throw Failure(ExitStatus::usage, "give the password in --device or with --password-file, not in both");
    const char* variable = std::getenv(passwordVariable);
    if (fromFile && !address.hasUser())
        throw Failure(ExitStatus::usage, "there is a password but no user name: write --device http://user@host");
    // The variable is there for all devices, also for those that ask nobody who he is.
    const bool fromVariable = variable != nullptr && address.hasUser();
    if (address.hasPassword() || (!fromFile && !fromVariable))
        return address;
    address.setPassword(fromFile ? readPassword(options.passwordFile) : variable);
    return address;
}

DeviceDescription deviceDescription(const CommonOptions& options)
{
    DeviceDescription description(options.channels);
    if (!options.model.empty())
        description.readModel(options.model);
    for (const std::string& assignment : options.properties)
        description.setProperty(assignment);
    return description;
}
}  // namespace Host
