/*
 * Talks to a LinuxCNC server in lines of text over TCP: Open connects and shakes hands, after
 * which Set and the Get methods each send one line and wait for its answer. Methods that start an
 * exchange hold `lock` throughout, so threads cannot take each other's answers; the helpers they
 * call expect it held and must not lock again. Request picks out the answer by testing each line
 * received. A failed send or a reply that does not come in time closes the link, and it stays
 * closed until the next Open.
 */
#include "machine/linuxcnc/LinuxCNCLink.h"

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Held at 0 because poll takes a negative time-out as a wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string FirstWord(const std::string& text)
{
    const std::vector<std::string> words = SplitWords(text);
    return words.empty() ? std::string() : words[0];
}

// Connects without blocking for longer than the time-out.
tcp::Handle ConnectTo(const addrinfo& address, int timeoutMs)
{
    const tcp::Handle s = tcp::Open(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == tcp::NONE)
        return tcp::NONE;
    if (connect(s, address.ai_addr, static_cast<socklen_t>(address.ai_addrlen)) != 0) {
        // A connect that does not block normally reports itself as pending; any other error is
        // final.
        if (!tcp::ConnectPending()) {
            tcp::Close(s);
            return tcp::NONE;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // Becoming writable only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        if (tcp::Poll(s, POLLOUT, timeoutMs) != 1 ||
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
            tcp::Close(s);
            return tcp::NONE;
        }
    }
    // Without TCP_NODELAY a small line could be held back until earlier data is acknowledged,
    // which would slow the exchange.
    const int on = 1;
    // Many small requests.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
}

} // namespace

LinuxCNCLink::~LinuxCNCLink()
{
    Close();
}

bool LinuxCNCLink::Open(const LinuxCNCSettings& settings, std::string& reason)
{
    std::lock_guard<std::mutex> guard(lock);
    CloseLocked();
    if (!Connect(settings, reason))
        return false;
    // Set before the hand-shake so that a CloseLocked inside it can clear the flag, which Shake
    // returns at its end.
    open.store(true);
    if (!Shake(settings, reason)) {
        CloseLocked();
        return false;
    }
    return true;
}

bool LinuxCNCLink::Connect(const LinuxCNCSettings& settings, std::string& reason)
{
    tcp::Start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(settings.port);
    if (settings.port <= 0 || settings.port > 65535 ||
        getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &found) != 0) {
        reason = "unknown LinuxCNC address " + settings.host + ":" + port;
        return false;
    }
    // A host name may resolve to several addresses, IPv6 and IPv4. They are tried in turn until
    // one connects, each with its own time-out, so three silent addresses take up to three times
    // CONNECT_TIMEOUT_MS.
    for (const addrinfo* a = found; a != nullptr && socketFd == tcp::NONE; a = a->ai_next)
        socketFd = ConnectTo(*a, CONNECT_TIMEOUT_MS);
    freeaddrinfo(found);
    if (socketFd == tcp::NONE) {
        reason = "no LinuxCNC server at " + settings.host + ":" + port;
        return false;
    }
    return true;
}

bool LinuxCNCLink::Shake(const LinuxCNCSettings& settings, std::string& reason)
{
    std::string answer;
    // Echo is on until switched off: the server first repeats every line.
    if (!Request("hello " + settings.connectPassword + " tracewise 1.0",
                 [](const std::string& l) { return FirstWord(l) == "HELLO"; }, answer)) {
        reason = "LinuxCNC did not answer the greeting";
        return false;
    }
    // The second word holds the verdict. An answer of a single word counts as a refusal, and
    // testing the size first keeps the index in range.
    if (SplitWords(answer).size() < 2 || SplitWords(answer)[1] != "ACK") {
        reason = "LinuxCNC refused the connect password";
        return false;
    }
    // Verbose on first, so that "set" commands are acknowledged, and echo off
    // before the enable, so that no echo of the password can pass for its
    // answer. (A "get enable" cannot tell: the server marks the enabled
    // session by socket number, which a new connection may reuse.)
    if (!Request("set verbose on", [](const std::string& l) { return ReadSetReply(l, "verbose") >= 0; }, answer) ||
        !Request("set echo off", [](const std::string& l) { return ReadSetReply(l, "echo") >= 0; }, answer) ||
        !Request("set enable " + settings.enablePassword,
                 [](const std::string& l) { return ReadSetReply(l, "enable") >= 0; }, answer)) {
        reason = "LinuxCNC did not answer the hand-shake";
        return false;
    }
    // Any reply of 0 or more ended the wait above, but only 1 means the server accepted.
    if (ReadSetReply(answer, "enable") != 1) {
        reason = "LinuxCNC refused the enable password";
        return false;
    }
    // Commands return once received; moves are watched through the status.
    Request("set set_wait received", [](const std::string& l) { return ReadSetReply(l, "set_wait") >= 0; }, answer);
    // A refused set_wait is tolerated. One that got no reply in time has closed the link, and then
    // `open` is false here.
    return open.load();
}

void LinuxCNCLink::Close()
{
    std::lock_guard<std::mutex> guard(lock);
    CloseLocked();
}

void LinuxCNCLink::CloseLocked()
{
    if (socketFd != tcp::NONE)
        tcp::Close(socketFd);
    socketFd = tcp::NONE;
    open.store(false);
    // Partial and queued lines belong to the old connection; if kept, they could pass for answers
    // on the next one.
    splitter.Clear();
    lines.clear();
}

bool LinuxCNCLink::Set(const std::string& command)
{
    const std::string keyword = FirstWord(command);
    std::string answer;
    std::lock_guard<std::mutex> guard(lock);
    // The reply is recognised by the command's first word, so "mode manual" waits for a reply
    // about "mode". A refusal, a time-out and a closed link all give false.
    return Request("set " + command, [&](const std::string& l) { return ReadSetReply(l, keyword) >= 0; }, answer) &&
           ReadSetReply(answer, keyword) == 1;
}

bool LinuxCNCLink::GetNumbers(const std::string& what, std::vector<double>& values)
{
    const std::string keyword = FirstWord(what);
    std::string answer;
    std::lock_guard<std::mutex> guard(lock);
    // ReadGetNumbers both tests the line and fills `values`, so nothing is left to read once a
    // line matches.
    return Request("get " + what, [&](const std::string& l) { return ReadGetNumbers(l, keyword, values); }, answer);
}

bool LinuxCNCLink::GetWord(const std::string& what, std::string& word)
{
    return GetAnswer(what, ReadGetWord, word);
}

bool LinuxCNCLink::GetText(const std::string& what, std::string& text)
{
    return GetAnswer(what, ReadGetText, text);
}

bool LinuxCNCLink::GetAnswer(const std::string& what, AnswerReader read, std::string& value)
{
    const std::string keyword = FirstWord(what);
    std::string answer;
    std::lock_guard<std::mutex> guard(lock);
    // The reader doubles as the test: a result that is not empty marks the answer, which is then
    // read again for its value. On failure `value` keeps what it had.
    if (!Request("get " + what, [&](const std::string& l) { return !read(l, keyword).empty(); }, answer))
        return false;
    value = read(answer, keyword);
    return true;
}

bool LinuxCNCLink::SendOnly(const std::string& line)
{
    // Waits for no reply; if the server sends one, it is left for a later Request to read past.
    std::lock_guard<std::mutex> guard(lock);
    return SendLine(line);
}

bool LinuxCNCLink::Request(const std::string& line, const LineTest& answers, std::string& answer)
{
    if (!SendLine(line))
        return false;
    // One deadline covers all the lines read, so unrelated lines do not lengthen the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS);
    // A bounded number of lines that answer something else (a late answer
    // to an earlier request that timed out, a message).
    for (int skipped = 0; skipped < 16; ++skipped) {
        std::string received;
        if (!ReadLine(received, RemainingMs(end))) {
            CloseLocked();
            return false;
        }
        if (answers(received)) {
            answer = received;
            return true;
        }
    }
    // Sixteen lines came and none was the answer: the request fails, but the connection is still
    // delivering and stays open.
    return false;
}

bool LinuxCNCLink::SendLine(const std::string& line)
{
    if (socketFd == tcp::NONE)
        return false;
    const std::string text = line + "\r\n";
    size_t sent = 0;
    // A send may take only part of the text; the next one continues from where it stopped.
    while (sent < text.size()) {
        const long n = tcp::Send(socketFd, text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // The send buffer is full: wait for room, then try the same bytes again.
        if (n < 0 && tcp::TryAgain() && tcp::Poll(socketFd, POLLOUT, REPLY_TIMEOUT_MS) == 1)
            continue;
        // The server may hold half a line by now, and the next command would run on from it, so
        // the connection is given up.
        CloseLocked();
        return false;
    }
    return true;
}

bool LinuxCNCLink::ReadLine(std::string& line, int timeoutMs)
{
    // Fixed once, so that interrupted waits and partial lines do not restart the time-out.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Lines left over from an earlier receive are handed out first, without touching the socket.
    // One receive may bring several lines or only part of one, hence the loop.
    while (lines.empty()) {
        if (socketFd == tcp::NONE)
            return false;
        const int ready = tcp::Poll(socketFd, POLLIN, RemainingMs(end));
        if (ready < 0 && tcp::TryAgain())
            continue;
        if (ready != 1)
            return false; // timed out
        char buffer[4096];
        const long n = tcp::Receive(socketFd, buffer, sizeof buffer);
        if (n < 0 && tcp::TryAgain())
            continue;
        if (n <= 0)
            return false; // the server went away
        std::vector<std::string> complete;
        splitter.Feed(buffer, static_cast<size_t>(n), complete);
        lines.insert(lines.end(), complete.begin(), complete.end());
    }
    line = lines.front();
    lines.pop_front();
    return true;
}
