#pragma once

#include <Tavro8/GDRV/IAudioDestination.h>
#include <Tavro8/GDRV/IDetector.h>
#include <Tavro8/GDRV/IIODevice.h>
#include <Tavro8/GDRV/ILiveSource.h>
#include <Tavro8/GDRV/IRecordingPlayback.h>
#include <Tavro8/GDRV/IRecordingSearch.h>
#include <Tavro8/GDRV/ITelemetry.h>
#include <Tavro8/IAsyncActionHandler.h>
#include <Tavro8/ParameterMap.h>

namespace Tavro8::GDRV
{
class IDevice;

/// What the host hears of a device's connection. Called on threads of the module, never under a lock.
/// Must live until `IDevice::Destroy` has returned.
class IDeviceHandler : public IContract {
public:
    virtual void Connected(IDevice* device) noexcept = 0;  ///< slot 3: identified, `IDeviceInformation` is valid

    /// Slot 4. An attempt failed; the module goes on trying by itself.
    virtual void ConnectFailed(IDevice* device, std::int32_t result) noexcept = 0;

    /// Slot 5. The device was connected and is lost; the module goes on trying by itself.
    virtual void ConnectionLost(IDevice* device, std::int32_t result) noexcept = 0;

    virtual void Closed(IDevice* device) noexcept = 0;  ///< slot 6: after `IDevice::Close`; no attempt follows
};

/// One camera or recorder.
///
/// All operations may be called on any thread and return at once. Child objects may be made before the device
/// is connected; they begin to work when it is. The host destroys all child objects before the device. The
/// factory operations return a `ResultCode`; `*object` is null unless it is 0, and 8 says that the module or
/// this device does not offer such an object. Handlers may be null where the host does not care.
class IDevice : public IContract {
public:
    /// Slot 3. Ends the connection and releases the device; afterwards nothing reaches its handler. It waits for a
    /// callback that is under way on another thread, so do not hold a lock that a handler needs.
    virtual void Destroy() noexcept = 0;

    /// Slot 4. Begins to connect and keeps the device connected until `Close`. `address` is
    /// `http://user:password@host:port`; also bare `host` and `host:port`, IPv6 in brackets, and `https://`.
    virtual std::int32_t Open(const char* address) noexcept = 0;

    /// Slot 5. Ends the connection and all streams; sources stay started and wait for the next `Open`.
    virtual void Close() noexcept = 0;

    /// Slot 6. Changes settings such as `localServerPort`. `handler` (may be null) is told the outcome.
    virtual std::int32_t ApplySettings(const ParameterMap& parameters, IAsyncActionHandler* handler) noexcept = 0;

    /// Slot 7. Live video of a channel's stream (both counted from 0). `parent` is the contract of the object
    /// on whose behalf the host asks, for the log; may be null. `parameters` are the channel's: `transport`
    /// ("tcp"), `stallTimeout` (seconds), `lossPolicy` ("flag" or "drop").
    virtual std::int32_t CreateVideoSource(std::uint32_t channel, std::uint32_t stream,
                                           IAsyncDeviceChannelHandler* handler, IMediaFrameHandler* frames,
                                           const ParameterMap& parameters, IContract* parent,
                                           IVideoSource** source) noexcept = 0;

    /// Slot 8. Live sound of a channel. It shares one connection with the video source of the channel's
    /// stream that `parameters` names as `stream` (an int, default 0).
    virtual std::int32_t CreateAudioSource(std::uint32_t channel, IAsyncDeviceChannelHandler* handler,
                                           IMediaFrameHandler* frames, const ParameterMap& parameters,
                                           IContract* parent, IAudioSource** source) noexcept = 0;

    /// Slot 9. Talk-back to a channel.
    virtual std::int32_t CreateAudioDestination(std::uint32_t channel, IAudioDestinationHandler* handler,
                                                const ParameterMap& parameters,
                                                IAudioDestination** destination) noexcept = 0;

    /// Slot 10. Inputs and relays.
    virtual std::int32_t CreateIODevice(std::uint32_t channel, IIODeviceHandler* handler,
                                        IIODevice** ioDevice) noexcept = 0;

    /// Slot 11. Pan, tilt and zoom.
    virtual std::int32_t CreateTelemetry(std::uint32_t channel, ITelemetry** telemetry) noexcept = 0;

    /// Slot 12. A detector. The text parameter "detectionType" says which: "motion", "motionTCP",
    /// "temperatureDetectType", "crossLineDetectType", "enterAreaDetectType", "leaveAreaDetectType",
    /// "intrusionDetectType", "audioDetectType" or "smartAudioDetectType". Any other makes none (7).
    virtual std::int32_t CreateDetector(std::uint32_t channel, const ParameterMap& parameters,
                                        IDetectorHandler* handler, IDetector** detector) noexcept = 0;

    /// Slot 13. Search in the device's archive.
    virtual std::int32_t CreateRecordingSearch(IRecordingSearch** search) noexcept = 0;

    /// Slot 14. Playback of the device's archive.
    virtual std::int32_t CreateRecordingPlayback(std::uint32_t channel, IRecordingPlaybackHandler* handler,
                                                 IMediaFrameHandler* frames, const ParameterMap& parameters,
                                                 IRecordingPlayback** playback) noexcept = 0;
};
}  // namespace Tavro8::GDRV
