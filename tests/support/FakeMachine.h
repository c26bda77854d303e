// A machine link for tests: remembers every command and answers with a
// position the test sets.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "machine/Machine.h"

class FakeMachine : public Machine
{
public:
    struct Move
    {
        Coord3D target;
        float feed;
    };

    ~FakeMachine() override { StopSampler(); }

    bool SetVelocity(const Coord3D& v) override
    {
        std::lock_guard<std::mutex> guard(lock);
        velocities.push_back(v);
        return acceptCommands;
    }
    bool MoveTo(const Coord3D& target, float feed) override
    {
        std::lock_guard<std::mutex> guard(lock);
        moves.push_back({target, feed});
        return acceptCommands;
    }
    bool AbortMove() override
    {
        aborts.fetch_add(1);
        return acceptCommands;
    }
    Coord3D GetPosition() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return position;
    }

    void SetPosition(const Coord3D& p)
    {
        std::lock_guard<std::mutex> guard(lock);
        position = p;
    }
    std::vector<Coord3D> Velocities() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return velocities;
    }
    std::vector<Move> Moves() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return moves;
    }
    void SetMoving(bool on) { moving.store(on); }

    // Read by the watchdog thread when it sends an owed stop.
    std::atomic<bool> acceptCommands{true};
    std::atomic<int> aborts{0};

private:
    // Commands come from the video thread while the test reads them.
    mutable std::mutex lock;
    std::vector<Coord3D> velocities;
    std::vector<Move> moves;
    Coord3D position;
};
