#pragma once
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Hostile clients beside a benchmark's measured ones, on loopback: slow connections that send one header
// byte a second from several loopback addresses (so that a cap per address does not simply turn them all
// away) and reopen when cut, and chunked uploads that never end, resent until their byte budget is spent.
class AttackLoad {
  public:
    AttackLoad(int port, int slow_connections, std::size_t upload_bytes);
    ~AttackLoad();
    AttackLoad(const AttackLoad&) = delete;
    AttackLoad& operator=(const AttackLoad&) = delete;

    std::size_t uploaded() const { return uploaded_; }
    std::size_t slow_reopened() const { return reopened_; }

  private:
    void trickle(int port, int count);
    void upload(int port, std::size_t budget);

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> uploaded_{0}, reopened_{0};
    std::vector<std::thread> threads_;
};
