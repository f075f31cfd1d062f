// A complete host in one file: loads the module, connects to a camera, and prints its first frame.
//
//     first-frame Kelvo.Uniview.ipd REPOSITORY_DIRECTORY http://user:password@camera
//
// It includes the SDK and nothing else of this project, and links neither the module nor IpUtil.
#include <Tavro8/GDRV.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>  // on Windows: LoadLibraryW and GetProcAddress
#include <filesystem>
#include <future>
#include <string>

namespace
{
using namespace Tavro8;
using namespace Tavro8::GDRV;

/// Log lines go to standard error.
class Logger final : public ILogger {
public:
    void* FindContract(const char* name) noexcept override { return findContractIn<ILogger, IContract>(this, name); }
    LogSeverity GetLevel() const noexcept override { return LogSeverity::warning; }
    void Log(LogSeverity, const char* function, const char*, int, const char* message) noexcept override
    {
        std::fprintf(stderr, "%s: %s\n", function, message);
    }
    void Destroy() noexcept override {}
};

/// What the module may ask of its host.
class Host final : public IModuleContext, public ILoggingContext {
public:
    explicit Host(const std::filesystem::path& repository) : repository(repository.wstring()) {}

    void* FindContract(const char* name) noexcept override
    {
        return findContractIn<IModuleContext, ILoggingContext>(this, name);
    }
    ILoggingContext* GetLoggingContext() noexcept override { return this; }
    std::uint32_t GetSdkVersion() noexcept override { return sdkVersion; }
    ILogger* GetLogger() noexcept override { return &logger; }
    const wchar_t* GetRepositoryDirectory() noexcept override { return repository.c_str(); }
    const wchar_t* GetLogFile() noexcept override { return nullptr; }

private:
    Logger logger;
    std::wstring repository;
};

/// A camera with one channel and nothing particular about it.
class Camera final : public IDeviceDescription {
public:
    void* FindContract(const char* name) noexcept override
    {
        return findContractIn<IDeviceDescription, IContract>(this, name);
    }
    const char* GetName() const noexcept override { return "camera"; }
    std::uint32_t GetVideoChannelCount() const noexcept override { return 1; }
    const ParameterMap& GetProperties() const noexcept override { return none; }
    const ParameterMap& GetModelParameters() const noexcept override { return none; }
    const ParameterMap& GetChannelModelParameters(std::uint32_t) const noexcept override { return none; }

private:
    ParameterMap none;
};

/// Waits for the connection. The module calls it on a thread of its own.
class Connection final : public IDeviceHandler {
public:
    void* FindContract(const char* name) noexcept override
    {
        return findContractIn<IDeviceHandler, IContract>(this, name);
    }
    void Connected(IDevice*) noexcept override { settle(0); }
    void ConnectFailed(IDevice*, std::int32_t result) noexcept override { settle(result); }
    void ConnectionLost(IDevice*, std::int32_t) noexcept override {}
    void Closed(IDevice*) noexcept override {}

    std::future<std::int32_t> outcome() { return first.get_future(); }

private:
    void settle(std::int32_t result)
    {
        if (!settled.exchange(true))
            first.set_value(result);
    }
    std::promise<std::int32_t> first;
    std::atomic<bool> settled{false};
};

/// Takes the first frame. `OnFrame` runs on the device's I/O thread: keep a reference and return.
class Frames final : public IAsyncDeviceChannelHandler, public IMediaFrameHandler {
public:
    void* FindContract(const char* name) noexcept override
    {
        return findContractIn<IAsyncDeviceChannelHandler, IMediaFrameHandler>(this, name);
    }
    void Started(IContract*) noexcept override {}
    void Stopped(IContract*) noexcept override {}
    void StatisticsUpdated(IContract*, const StreamStatistics&) noexcept override {}
    void SettingsApplied(IContract*, const char*, std::int32_t) noexcept override {}
    void OnFrame(IContract*, const MediaFrame& frame) noexcept override
    {
        if (!taken.exchange(true))
            first.set_value(FrameReference(frame));
    }

    void OnStreamState(IContract*, std::int32_t result) noexcept override
    {
        if (result != 0)
            std::fprintf(stderr, "no media yet: %s\n", describeResult(result));
    }

    std::future<FrameReference> frame() { return first.get_future(); }

private:
    std::promise<FrameReference> first;
    std::atomic<bool> taken{false};
};

constexpr std::chrono::seconds patience{20};

/// Everything between `initModule` and `finiModule`. What is made here is destroyed here, children first.
int receiveFirstFrame(IModule& module, const char* address)
{
    const Camera camera;
    Connection connection;
    auto connected = connection.outcome();
    IDevice* device = nullptr;
    if (const auto result = module.CreateDevice(&camera, &connection, &device); result != 0) {
        std::fprintf(stderr, "no device: %s\n", describeResult(result));
        return 1;
    }
    device->Open(address);
    if (connected.wait_for(patience) != std::future_status::ready || connected.get() != 0) {
        std::fprintf(stderr, "the camera cannot be reached\n");
        device->Destroy();
        return 1;
    }

    Frames frames;
    auto first = frames.frame();
    IVideoSource* video = nullptr;
    int status = 1;
    if (device->CreateVideoSource(0, 0, &frames, &frames, {}, nullptr, &video) == 0) {
        video->Start();
        if (first.wait_for(patience) == std::future_status::ready) {
            const FrameReference frame = first.get();
            std::printf("first frame: %u x %u, %zu bytes, %s\n", frame->width, frame->height, frame->data.size(),
                        frame->keyFrame ? "key frame" : "no key frame");
            status = 0;
        }
        video->Destroy();  // also stops it; nothing reaches `frames` afterwards
    }
    device->Destroy();
    return status;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: first-frame MODULE REPOSITORY_DIRECTORY ADDRESS\n");
        return 2;
    }
    void* const library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    const auto initModule = reinterpret_cast<InitModule>(::dlsym(library, "initModule"));
    const auto getModule = reinterpret_cast<GetModule>(::dlsym(library, "getModule"));
    const auto finiModule = reinterpret_cast<FiniModule>(::dlsym(library, "finiModule"));
    if (initModule == nullptr || getModule == nullptr || finiModule == nullptr) {
        std::fprintf(stderr, "%s is no driver module\n", argv[1]);
        return 1;
    }

    Host host(argv[2]);
    if (!initModule(&host, "Kelvo.Uniview"))
        return 1;  // the reason is in the log
    const int status = receiveFirstFrame(*getModule(), argv[3]);
    finiModule();
    ::dlclose(library);
    return status;
}
