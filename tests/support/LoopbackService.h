#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib
{
class Server;
}

namespace tamberlo::test
{
// What the service answers on one path.
struct Scripted
{
    std::string body;
    int status = 200;
    std::string contentType = "application/json";
    int delayMs = 0; // before anything is written
    size_t bodyBytes = 0; // a filler body of this many bytes instead of `body`
    int trickleBytes = 0; // write this many bytes ...
    int trickleEveryMs = 0; // ... this often
    std::string redirectTo; // a 302 to this address
    bool dropMidBody = false; // announce the whole length, send half, close
};

// One request the service received.
struct Hit
{
    struct FilePart
    {
        std::string name, fileName, contentType, content;
    };

    std::string method, path; // path below the base address, without parameters
    std::vector<std::pair<std::string, std::string>> fields; // in the order sent
    std::vector<FilePart> files;
    std::multimap<std::string, std::string> headers;

    std::string field (const std::string& name) const;
    bool hasField (const std::string& name) const;
    std::vector<std::string> fieldNames() const;
    std::string header (const std::string& name) const; // case-insensitive name
};

// A web service of the tests' own on 127.0.0.1 at a free port, started by the constructor and
// stopped (every delayed answer cut short) by the destructor. Its base address ends in "/API/".
class LoopbackService
{
public:
    LoopbackService();
    ~LoopbackService();

    int getPort() const noexcept { return port; }
    std::string base() const; // "http://127.0.0.1:<port>/API/"
    std::string link (const std::string& pathBelowBase) const { return base() + pathBelowBase; }
    // The base address of a port nothing listens on.
    static std::string refusedBase();

    void script (const std::string& path, Scripted answer);
    void scriptJson (const std::string& path, const std::string& json) { script (path, { json }); }
    // An answer made from each request to the path (on the service's thread).
    void respond (const std::string& path, std::function<Scripted (const Hit&)> maker);

    std::vector<Hit> hits() const;
    std::vector<Hit> hitsTo (const std::string& path) const;
    void clearHits();
    // Waits (a failure bound only) until `count` requests reached the path.
    bool waitForHits (const std::string& path, size_t count, int limitMs = 30000) const;
    int openConnections() const noexcept { return open.load(); }
    bool waitForOpenConnections (int count, int limitMs = 30000) const;

    // Cuts every delayed answer short (they then answer at once).
    void releaseDelays();
    // Delayed answers wait again, after a release.
    void holdDelays();

private:
    class CountingQueue;
    void handle (const std::string& method, const std::string& target, Hit hit, void* response);
    Scripted scriptFor (const std::string& path) const;
    bool pause (int ms);

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::atomic<int> open { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<std::string, Scripted> scripts;
    std::map<std::string, std::function<Scripted (const Hit&)>> makers;
    std::vector<Hit> log;
    bool released = false;
};
} // namespace tamberlo::test
