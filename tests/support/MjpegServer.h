// An MJPEG stream over HTTP on loopback, as a webcam server (mjpg-streamer,
// an ESP32 camera) sends it: frames of a grey picture with a moving dark bar
// at about 30 a second, to one client at a time, until it is stopped.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class MjpegServer
{
public:
    // On the port given (a server that comes back), or on any free one.
    explicit MjpegServer(int onPort = 0)
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(onPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        listen(listener, 1);
        thread = std::thread([this] { Serve(); });
    }
    ~MjpegServer()
    {
        quit.store(true);
        shutdown(listener, SHUT_RDWR);
        close(listener);
        const int client = streaming.exchange(-1);
        if (client >= 0)
            shutdown(client, SHUT_RDWR); // the stream ends as a pulled cable ends it
        thread.join();
    }
    int port = 0;
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port) + "/?action=stream"; }

private:
    void Serve()
    {
        while (!quit.load()) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            streaming.store(client);
            Stream(client);
            streaming.store(-1);
            close(client);
        }
    }
    void Stream(int client)
    {
        char request[2048];
        (void)recv(client, request, sizeof request, 0);
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
        bool ok = send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        for (int n = 0; ok && !quit.load(); ++n) {
            cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));
            picture.colRange((n * 8) % 600, (n * 8) % 600 + 40).setTo(cv::Scalar(20, 20, 20));
            std::vector<uchar> jpeg;
            cv::imencode(".jpg", picture, jpeg);
            const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(jpeg.size()) + "\r\n\r\n";
            ok = send(client, part.data(), part.size(), MSG_NOSIGNAL) > 0 &&
                 send(client, jpeg.data(), jpeg.size(), MSG_NOSIGNAL) > 0 &&
                 send(client, "\r\n", 2, MSG_NOSIGNAL) > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }

    int listener = -1;
    std::atomic<int> streaming{-1};
    std::atomic<bool> quit{false};
    std::thread thread;
};

