// The program's allocation functions: an allocation that fails writes its
// size and aborts the process at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// Out of reach of any machine, and below what the containers refuse by size.
volatile std::size_t g_enorme = std::size_t{1} << 62;

TEST(SinMemoria, UnaReservaQueFallaEscribeSuTamanoYAborta) {
    const auto linea = "memory allocation of 4611686018427387904 bytes failed";
    EXPECT_EXIT(
        {
            char* volatile p = new char[g_enorme];
            (void)p;
        },
        testing::KilledBySignal(SIGABRT), linea);
    EXPECT_EXIT(
        {
            std::vector<char> v;
            v.reserve(g_enorme);
        },
        testing::KilledBySignal(SIGABRT), linea);
    // Aligned allocations too.
    struct alignas(64) Bloque {
        char datos[64];
    };
    EXPECT_EXIT(
        {
            Bloque* volatile b = new Bloque[g_enorme / 64];
            (void)b;
        },
        testing::KilledBySignal(SIGABRT), "memory allocation of [0-9]+ bytes failed");
}

TEST(SinMemoria, LasFormasSinExcepcionDevuelvenNulo) {
    char* p = new (std::nothrow) char[g_enorme];
    EXPECT_EQ(p, nullptr);
    delete[] p;
    auto* q = new char[16];
    q[0] = 'x';
    EXPECT_EQ(q[0], 'x');
    delete[] q;
}

}  // namespace
