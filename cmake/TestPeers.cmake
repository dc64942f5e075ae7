# mrz_add_missing_peer_test(<name> <peer>)
#
# A test that is not registered because a peer it needs was not found at
# configure time (a program, a library) is registered under its own name as
# one that says so, rather than vanishing from the run: it fails where
# every peer must be there (MRZ_REQUIRE_TEST_PEERS, which tools/test.sh
# sets) and is skipped elsewhere, naming the peer (cmake/test_peers.sh, the
# rule of lumivex/tests/test_peers.h).
function(mrz_add_missing_peer_test name peer)
  add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/test_peers.sh "${peer}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "MRZ_SKIP_NAME=${name}")
endfunction()
