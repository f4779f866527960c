/*
 * Runs a real HTTP server on a loopback port, so client code can be tested against scripted
 * answers, delays, redirects and broken transfers. Each GET or POST is turned into a Hit and
 * passed to handle(), which picks the answer, logs the hit, waits out a delay and then fills in
 * the response. Tests set answers and read the log from their own threads while pool threads serve
 * requests, so one mutex guards the scripts, makers, log and release flag. A condition variable on
 * that mutex signals both new hits and released delays.
 */
#include "support/LoopbackService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamberlo::test
{
namespace
{
constexpr const char* basePath = "/API/";

// Splits on '&' first and decodes afterwards, so an encoded %26 inside a value does not split it.
// Order and duplicate keys are kept and empty pieces are skipped: "a=1&&b" gives a with "1" and b
// with an empty value.
std::vector<std::pair<std::string, std::string>> parseForm (const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('&', start);
        if (end == std::string::npos)
            end = text.size();
        const auto pair = text.substr (start, end - start);
        if (! pair.empty())
        {
            const auto eq = pair.find ('=');
            const auto key = pair.substr (0, eq);
            const auto value = eq == std::string::npos ? std::string() : pair.substr (eq + 1);
            fields.emplace_back (httplib::detail::decode_url (key, true), httplib::detail::decode_url (value, true));
        }
        start = end + 1;
    }
    return fields;
}

// The size check comes first because std::equal reads as many characters of b as a has. The lambda
// takes unsigned char since std::tolower is undefined for negative values.
bool sameText (const std::string& a, const std::string& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (unsigned char x, unsigned char y)
                          { return std::tolower (x) == std::tolower (y); });
}
} // namespace

// Returns the first field of that name. A missing field and an empty one both give an empty
// string; hasField() tells them apart.
std::string Hit::field (const std::string& name) const
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return {};
}

bool Hit::hasField (const std::string& name) const
{
    return std::any_of (fields.begin(), fields.end(), [&name] (const auto& f)
                        { return f.first == name; });
}

std::vector<std::string> Hit::fieldNames() const
{
    std::vector<std::string> names;
    for (const auto& f : fields)
        names.push_back (f.first);
    return names;
}

// Header names are matched without regard to case, as HTTP treats them; the first match wins.
std::string Hit::header (const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (sameText (key, name))
            return value;
    return {};
}

// Counts the connections being served: one task per accepted connection.
class LoopbackService::CountingQueue : public httplib::TaskQueue
{
public:
    // A delayed answer blocks its worker thread for the whole delay, so the pool size limits how
    // many connections can be held at once.
    explicit CountingQueue (std::atomic<int>& openCount)
        : pool (96)
        , open (openCount)
    {
    }

    void enqueue (std::function<void()> fn) override
    {
        // The count goes up when a worker takes the connection, not when it is queued, so
        // connections still waiting for a free worker are not included.
        pool.enqueue ([this, fn = std::move (fn)]
                      {
                          ++open;
                          fn();
                          --open; });
    }

    void shutdown() override { pool.shutdown(); }

private:
    httplib::ThreadPool pool;
    std::atomic<int>& open;
};

LoopbackService::LoopbackService()
    : server (std::make_unique<httplib::Server>())
{
    // The server takes ownership of the queue, while the queue only refers to the counter in this
    // object.
    server->new_task_queue = [this]
    { return new CountingQueue (open); };
    // With one request per connection, a connection closes after its answer, so the open count
    // follows the requests in progress.
    server->set_keep_alive_max_count (1);
    server->set_read_timeout (5, 0);
    server->set_write_timeout (5, 0);
    server->set_payload_max_length (256u * 1024u * 1024u);

    server->Get (".*", [this] (const httplib::Request& req, httplib::Response& res)
                 {
                     Hit hit;
                     hit.method = "GET";
                     hit.headers.insert (req.headers.begin(), req.headers.end());
                     // The query is parsed from the raw target, which keeps the fields in the
                     // order they were sent.
                     const auto query = req.target.find ('?');
                     if (query != std::string::npos)
                         hit.fields = parseForm (req.target.substr (query + 1));
                     handle ("GET", req.path, std::move (hit), &res); });

    server->Post (".*", [this] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
                  {
                      Hit hit;
                      hit.method = "POST";
                      hit.headers.insert (req.headers.begin(), req.headers.end());
                      if (req.is_multipart_form_data())
                      {
                          std::vector<httplib::MultipartFormData> parts;
                          reader ([&parts] (const httplib::MultipartFormData& part)
                                  {
                                      // The first callback opens a part and the second receives
                                      // its content, possibly in several pieces, which are
                                      // appended to the part opened last.
                                      parts.push_back (part);
                                      return true;
                                  },
                                  [&parts] (const char* data, size_t length)
                                  {
                                      parts.back().content.append (data, length);
                                      return true;
                                  });
                          for (const auto& part : parts)
                          {
                              // A part without a file name is an ordinary form field; one with a
                              // file name is recorded as an upload.
                              if (part.filename.empty())
                                  hit.fields.emplace_back (part.name, part.content);
                              else
                                  hit.files.push_back ({ part.name, part.filename, part.content_type, part.content });
                          }
                      }
                      else
                      {
                          std::string body;
                          reader ([&body] (const char* data, size_t length)
                                  {
                                      body.append (data, length);
                                      return true;
                                  });
                          hit.fields = parseForm (body);
                      }
                      handle ("POST", req.path, std::move (hit), &res); });

    // The system picks a free port, and binding before the thread starts means base() has the port
    // number as soon as construction ends.
    port = server->bind_to_any_port ("127.0.0.1");
    if (port <= 0)
        std::abort();
    thread = std::thread ([this]
                          { server->listen_after_bind(); });
    // Waiting here means the server is already running when the constructor returns, so a stop()
    // soon afterwards does not come before the listening loop.
    while (! server->is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

LoopbackService::~LoopbackService()
{
    // Handlers sleeping in pause() are woken first; otherwise the join would have to wait for
    // their delays to run out.
    releaseDelays();
    server->stop();
    thread.join();
}

std::string LoopbackService::base() const
{
    return "http://127.0.0.1:" + std::to_string (port) + basePath;
}

std::string LoopbackService::refusedBase()
{
    // A port bound for the whole process and never listened on: connecting is refused, and no
    // other socket, here or in another process, can take the port meanwhile.
    static const int held = []
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname() below then reads back the chosen port, in
        // network byte order.
        address.sin_port = 0;
        socklen_t length = sizeof (address);
        if (s < 0 || ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            std::abort();
        return (int) ntohs (address.sin_port);
    }();
    return "http://127.0.0.1:" + std::to_string (held) + basePath;
}

// Replaces an earlier script for the path. A maker set through respond() for the same path takes
// precedence.
void LoopbackService::script (const std::string& path, Scripted answer)
{
    const std::lock_guard<std::mutex> sl (lock);
    scripts[path] = std::move (answer);
}

void LoopbackService::respond (const std::string& path, std::function<Scripted (const Hit&)> maker)
{
    const std::lock_guard<std::mutex> sl (lock);
    makers[path] = std::move (maker);
}

// A path without a script gets a 404 with an HTML body instead of an error in the test server.
Scripted LoopbackService::scriptFor (const std::string& path) const
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto found = scripts.find (path);
    if (found != scripts.end())
        return found->second;
    Scripted missing;
    missing.status = 404;
    missing.contentType = "text/html";
    missing.body = "<html>not here</html>";
    return missing;
}

// Returns a copy made under the lock, so the caller can walk through it while new requests arrive.
std::vector<Hit> LoopbackService::hits() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return log;
}

std::vector<Hit> LoopbackService::hitsTo (const std::string& path) const
{
    std::vector<Hit> found;
    for (auto& h : hits())
        if (h.path == path)
            found.push_back (h);
    return found;
}

void LoopbackService::clearHits()
{
    const std::lock_guard<std::mutex> sl (lock);
    log.clear();
}

// Counts the hits in the log since the last clearHits(), including those from before this call, so
// it returns at once when enough are already there.
bool LoopbackService::waitForHits (const std::string& path, size_t count, int limitMs) const
{
    std::unique_lock<std::mutex> sl (lock);
    return changed.wait_for (sl, std::chrono::milliseconds (limitMs), [&]
                             { return (size_t) std::count_if (log.begin(), log.end(), [&] (const Hit& h)
                                                              { return h.path == path; })
                                      >= count; });
}

// Polls because the connection count is a plain atomic whose changes do not signal the condition
// variable. It waits for exactly this count, not for at least this many.
bool LoopbackService::waitForOpenConnections (int count, int limitMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (open.load() != count)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// The flag stays set, so later pauses also return at once until holdDelays() clears it.
void LoopbackService::releaseDelays()
{
    const std::lock_guard<std::mutex> sl (lock);
    released = true;
    changed.notify_all();
}

void LoopbackService::holdDelays()
{
    const std::lock_guard<std::mutex> sl (lock);
    released = false;
}

// Returns true when the full time has passed and false when the delays were released, even if that
// happened before the call.
bool LoopbackService::pause (int ms)
{
    std::unique_lock<std::mutex> sl (lock);
    changed.wait_for (sl, std::chrono::milliseconds (ms), [this]
                      { return released; });
    return ! released;
}

void LoopbackService::handle (const std::string& method, const std::string& target, Hit hit, void* responseObject)
{
    auto& res = *static_cast<httplib::Response*> (responseObject);
    // Strips the base path only at the very start: "/API/a/b" is logged as "a/b", while "/other"
    // stays as it is.
    hit.path = target.rfind (basePath, 0) == 0 ? target.substr (std::string (basePath).size()) : target;
    std::function<Scripted (const Hit&)> maker;
    {
        // The maker is copied out and called after the lock is gone, so it can call script() or
        // hits() without deadlocking on the mutex.
        const std::lock_guard<std::mutex> sl (lock);
        if (const auto found = makers.find (hit.path); found != makers.end())
            maker = found->second;
    }
    const auto answer = maker != nullptr ? maker (hit) : scriptFor (hit.path);
    {
        // Logged before the delay, so waitForHits() can return while the answer is still being
        // held back.
        const std::lock_guard<std::mutex> sl (lock);
        log.push_back (hit);
        changed.notify_all();
    }
    (void) method;

    // The result is ignored on purpose of flow: a released delay still goes on to send its answer,
    // only sooner.
    if (answer.delayMs > 0)
        pause (answer.delayMs);

    res.status = answer.status;
    // A redirect replaces the scripted status with 302 and sends no scripted body.
    if (! answer.redirectTo.empty())
    {
        res.status = 302;
        res.set_header ("Location", answer.redirectTo);
        return;
    }

    // A positive bodyBytes overrides the scripted body with a generated one of that length,
    // repeating the alphabet: byte 27 is 'b', since 27 % 26 is 1. Large bodies thus need not be
    // held in memory.
    const auto body = answer.bodyBytes > 0 ? std::string() : answer.body;
    const size_t length = answer.bodyBytes > 0 ? answer.bodyBytes : body.size();
    const auto byteAt = [body] (size_t i)
    { return body.empty() ? (char) ('a' + (i % 26)) : body[i]; };

    if (length == 0)
    {
        res.set_content (std::string(), answer.contentType.c_str());
        return;
    }

    if (answer.trickleBytes > 0)
    {
        // The provider runs after handle() has returned, so it holds copies of the answer and the
        // byte source. With length 10 and trickleBytes 4 it sends 4, 4 and 2 bytes, then ends the
        // body on the next call.
        res.set_chunked_content_provider (answer.contentType, [this, answer, length, byteAt] (size_t offset, httplib::DataSink& sink)
                                          {
                                              if (offset >= length)
                                              {
                                                  sink.done();
                                                  return true;
                                              }
                                              // The first piece goes out without waiting.
                                              // Releasing the delays during a later wait breaks
                                              // the transfer off instead of sending the rest.
                                              if (offset > 0 && ! pause (answer.trickleEveryMs))
                                                  return false;
                                              std::string piece;
                                              for (size_t i = offset; i < std::min (length, offset + (size_t) answer.trickleBytes); ++i)
                                                  piece += byteAt (i);
                                              return sink.write (piece.data(), piece.size()); });
        return;
    }

    // The full length is announced up front, so with dropMidBody the client is promised 100 bytes,
    // say, but gets 50 before the provider returns false and the transfer fails.
    res.set_content_provider (length, answer.contentType, [answer, length, byteAt] (size_t offset, size_t wanted, httplib::DataSink& sink)
                              {
                                  if (answer.dropMidBody && offset >= length / 2)
                                      return false;
                                  std::string piece;
                                  // Each call sends at most 65536 bytes, and with dropMidBody it
                                  // never goes past the halfway point, so the next call hits the
                                  // check above.
                                  const auto end = std::min ({ length, offset + wanted, offset + (size_t) 65536, answer.dropMidBody ? length / 2 : length });
                                  piece.reserve (end - offset);
                                  for (size_t i = offset; i < end; ++i)
                                      piece += byteAt (i);
                                  return sink.write (piece.data(), piece.size()); });
}
} // namespace tamberlo::test
