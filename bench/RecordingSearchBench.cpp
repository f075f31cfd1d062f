// What a recording search of 100,000 records costs beside its 1,000 round trips: the search as a host has it, against a
// recorder on the loopback interface, and the same requests one after the other without a look at what they bring. The
// CPU time of the I/O thread, and the most that it had on the heap at once.
//
//     recording_search_bench [--rounds 5] [--pages 1000]
#include <utility>

#include "AllocationCounter.h"
#include "Arguments.h"
#include "ConnectedDevice.h"
#include "LoadRequests.h"
#include "LocalDevice.h"
#include "ProcessCost.h"

#include <IpUtil/Http.h>
#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace kelvo::bench;
using namespace std::chrono_literals;
using Tavro8::GDRV::DateTimeRange;

constexpr std::uint32_t recordsOfPage = 100;
constexpr std::uint32_t firstSecond = 1'500'000'000;
constexpr std::uint32_t secondsOfRecord = 600;  // from begin to begin

/// What a recorder holds.
struct Archive {
    /// Begin and end of a record in seconds.
    using Record = std::pair<std::uint32_t, std::uint32_t>;

    const char* name;
    Record (*recordAt)(std::uint32_t index, std::uint32_t count);
    std::uint32_t recordsOfRange;  ///< so many make one range, 0: all together
    std::chrono::microseconds thinking;

    std::uint32_t rangesOf(std::uint32_t records) const { return recordsOfRange == 0 ? 1 : records / recordsOfRange; }
};

Archive::Record lasting(std::uint32_t index, std::uint32_t seconds)
{
    const std::uint32_t begin = firstSecond + index * secondsOfRecord;
    return {begin, begin + seconds};
}

Archive::Record apart(std::uint32_t index, std::uint32_t)
{
    return lasting(index, 500);
}

Archive::Record apartNewestFirst(std::uint32_t index, std::uint32_t count)
{
    return lasting(count - 1 - index, 500);
}

/// The second of two lies within the first.
Archive::Record inPairs(std::uint32_t index, std::uint32_t)
{
    return lasting(index, index % 2 == 0 ? 1100 : 400);
}

/// All others lie within the first.
Archive::Record withinOne(std::uint32_t index, std::uint32_t count)
{
    return lasting(index, index == 0 ? count * secondsOfRecord : 500);
}

constexpr Archive archives[] = {
    {"all within one", withinOne, 0, 0us},
    {"two and two", inPairs, 2, 0us},
    {"each apart", apart, 1, 0us},
    {"each apart, newest first", apartNewestFirst, 1, 0us},
    {"each apart, a recorder that thinks for 2 ms", apart, 1, 2ms},
};

/// The record list of an archive, page by page.
class RecordList {
public:
    RecordList(const Archive& archive, std::uint32_t pages) : archive(archive), count(pages * recordsOfPage)
    {
        for (std::uint32_t offset = 0; offset < count; offset += recordsOfPage) {
            paths.push_back("/LAPI/V1.0/Channels/0/Media/Video/Streams/1/Records?Begin=" + std::to_string(firstSecond) +
                            "&End=" + std::to_string(endSecond()) + "&Offset=" + std::to_string(offset) + "&Limit=100");
            replies[paths.back()] = succeeded(paths.back(), dataAt(offset));
        }
    }

    DateTimeRange getInterval() const { return {firstSecond * std::uint64_t{1000}, endSecond() * std::uint64_t{1000}}; }
    const std::vector<std::string>& getPaths() const noexcept { return paths; }
    std::uint32_t getRanges() const { return archive.rangesOf(count); }

    std::string answer(std::string_view path) const
    {
        const auto found = replies.find(std::string(path));
        return found == replies.end() ? managementReply(path, 80, 554) : found->second;
    }

private:
    std::uint32_t endSecond() const { return firstSecond + count * secondsOfRecord; }

    /// Pretty-printed with tabs, as devices send it.
    std::string dataAt(std::uint32_t offset) const
    {
        std::string data = "{\n\t\t\t\"Nums\":\t" + std::to_string(recordsOfPage) + ",\n\t\t\t\"Total\":\t" +
                           std::to_string(count) + ",\n\t\t\t\"Offset\":\t" + std::to_string(offset) +
                           ",\n\t\t\t\"RecordInfos\":\t[";
        for (std::uint32_t index = offset; index < offset + recordsOfPage; ++index) {
            const auto [begin, end] = archive.recordAt(index, count);
            data += index == offset ? "{" : ", {";
            data += "\n\t\t\t\t\"Begin\":\t" + std::to_string(begin) + ",\n\t\t\t\t\"End\":\t" + std::to_string(end) +
                    "\n\t\t\t}";
        }
        return data + "]\n\t\t}";
    }

    const Archive archive;
    const std::uint32_t count;
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::string> replies;  // whole, by path
};

/// Runs `body` on the device's I/O thread, behind all that it has begun, and waits for it.
void onIoThread(const ConnectedDevice& device, const std::function<void()>& body)
{
    std::promise<void> done;
    boost::asio::post(device->service(), [&] {
        body();
        done.set_value();
    });
    done.get_future().get();
}

/// What something has cost.
struct Cost {
    double seconds = 0;
    double cpuSeconds = 0;         ///< of the device's I/O thread
    std::ptrdiff_t peakBytes = 0;  ///< the most on its heap at once, above what was there before

    void keepLeast(const Cost& other)
    {
        seconds = std::min(seconds, other.seconds);
        cpuSeconds = std::min(cpuSeconds, other.cpuSeconds);
        peakBytes = std::min(peakBytes, other.peakBytes);
    }
};

Cost costOf(const ConnectedDevice& device, const std::function<void()>& body)
{
    Cost cost;
    onIoThread(device, [&] {
        kelvo::test::restartPeakOfThisThread();
        cost.peakBytes = -kelvo::test::heapUseOfThisThread().heldBytes;
        cost.cpuSeconds = -threadSeconds();
    });
    const auto begin = std::chrono::steady_clock::now();
    body();
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    onIoThread(device, [&] {
        cost.peakBytes += kelvo::test::heapUseOfThisThread().peakBytes;
        cost.cpuSeconds += threadSeconds();
    });
    return cost;
}

/// The search of a host, which counts what is found and keeps nothing.
class Search final : public Tavro8::GDRV::IRecordingSearchHandler {
public:
    explicit Search(const ConnectedDevice& device)
    {
        if (device->CreateRecordingSearch(&search) != 0)
            throw std::runtime_error("the device has no recording search");
    }
    ~Search() { search->Destroy(); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    void run(const RecordList& list)
    {
        if (search->FindRecordings(0, list.getInterval(), this) != 0 || completed.get_future().get() != 0)
            throw std::runtime_error("the search has failed");
        if (found != list.getRanges())
            throw std::runtime_error("the search has found " + std::to_string(found) + " ranges");
    }

private:
    void* FindContract(const char*) noexcept override { return nullptr; }
    void RecordingFound(Tavro8::GDRV::IRecordingSearch*, Tavro8::GDRV::Storage::IRecordingInfo*) noexcept override
    {
        ++found;
    }
    void SearchCompleted(Tavro8::GDRV::IRecordingSearch*, std::int32_t result) noexcept override
    {
        completed.set_value(result);
    }

    Tavro8::GDRV::IRecordingSearch* search = nullptr;
    std::uint32_t found = 0;  // on the I/O thread until completed
    std::promise<std::int32_t> completed;
};

/// The requests of a search, one after the other, with the client that it uses.
class RoundTrips {
public:
    RoundTrips(const ConnectedDevice& device, const RecordList& list) : device(device), paths(list.getPaths()) {}

    void run()
    {
        boost::asio::post(device->service(), [this] { request(0); });
        if (!completed.get_future().get())
            throw std::runtime_error("a bare request has failed");
    }

private:
    void request(std::size_t page)
    {
        Tavro8::http::asyncGetEx(device->getHttpConnectionInfo(), paths[page], device->service(),
                                 [this, page](const Tavro8::error_code& ec, const std::vector<char>& body,
                                              const Tavro8::http::HttpResponse& response) {
                                     const bool came = !ec && response.status == 200 && !body.empty();
                                     if (came && page + 1 < paths.size())
                                         request(page + 1);
                                     else
                                         completed.set_value(came);
                                 });
    }

    const ConnectedDevice& device;
    const std::vector<std::string>& paths;
    std::promise<bool> completed;
};

void measure(const Archive& archive, std::uint32_t pages, unsigned rounds)
{
    const RecordList list(archive, pages);
    const LocalDevice recorder([&](const LocalDevice::Request& request) { return list.answer(request.path); },
                               archive.thinking);
    const ConnectedDevice device("http://admin:secret@127.0.0.1:" + std::to_string(recorder.getPort()));
    const auto search = [&] {
        Search one(device);
        return costOf(device, [&] { one.run(list); });
    };
    const auto roundTrips = [&] {
        RoundTrips one(device, list);
        return costOf(device, [&] { one.run(); });
    };
    roundTrips();  // so that the connection is there
    Cost bare = roundTrips();
    Cost searched = search();
    for (unsigned round = 1; round < rounds; ++round) {
        bare.keepLeast(roundTrips());
        searched.keepLeast(search());
    }
    const double usPerPage = 1e6 / pages;
    std::printf("| %s | %u | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f | %.1f |\n", archive.name, list.getRanges(),
                searched.seconds * 1e3, searched.seconds * usPerPage, bare.seconds * usPerPage,
                searched.seconds / bare.seconds, searched.cpuSeconds * usPerPage, bare.cpuSeconds * usPerPage,
                static_cast<double>(searched.peakBytes) * 1e-3, static_cast<double>(bare.peakBytes) * 1e-3);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
try {
    const Arguments arguments(argc, argv, {"rounds", "pages"});
    const auto rounds = arguments.number<unsigned>("rounds", 5);
    const auto pages = arguments.number<std::uint32_t>("pages", 1000);
    if (rounds == 0 || pages == 0 || pages > 40'000)  // beyond, the times need more than 32 bits of seconds
        throw std::runtime_error("at least one round, and 1 to 40000 pages");
    std::puts("| records | ranges | search, ms | a page, µs | bare round trip, µs | times the round trips "
              "| CPU of a page, µs | of a round trip, µs | most memory, kB | of round trips, kB |");
    std::puts("|---|---|---|---|---|---|---|---|---|---|");
    for (const Archive& archive : archives)
        measure(archive, pages, rounds);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "recording_search_bench: %s\n", e.what());
    return 1;
}
