/*
 * test_peers.h - what a test does when a peer it checks against is
 * missing (a program, a Python module, a font).
 *
 *   LVTEST_PEER_MISSING(what)   ends the test: skipped, naming the peer,
 *                               or failed where every peer must be there
 *
 * The test command installs every peer and sets MRZ_REQUIRE_TEST_PEERS,
 * so that a peer gone missing fails the run instead of reading as a pass;
 * on a developer's partial machine the test is skipped and says why.
 * cmake/test_peers.sh keeps the same rule for the shell (the end-to-end
 * cases) and for the tests whose peer was missing at configure time.
 */
#ifndef LUMIVEX_TESTS_TEST_PEERS_H
#define LUMIVEX_TESTS_TEST_PEERS_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace lvtest {

inline bool testPeersRequired()
{
    const char *required = std::getenv("MRZ_REQUIRE_TEST_PEERS");
    return required != nullptr && *required != '\0';
}

} // namespace lvtest

#define LVTEST_PEER_MISSING(what)                                                                                      \
    do {                                                                                                               \
        if (lvtest::testPeersRequired())                                                                               \
            FAIL() << "test peer missing: " << (what) << " (MRZ_REQUIRE_TEST_PEERS is set)";                           \
        GTEST_SKIP() << "test peer missing: " << (what);                                                               \
    } while (0)

#endif /* LUMIVEX_TESTS_TEST_PEERS_H */
