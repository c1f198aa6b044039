// PegSearchRequestPpi as the board configures it: absent, answering 0, answering nonzero; called
// the way the preset search calls it (services, 0, the address of a byte).
#include <gtest/gtest.h>

#include "firmware/include/guids.h"
#include "firmware/include/peg_search_request_ppi.h"
#include "sim/foundation/guid_names.h"
#include "sim/foundation/peg_search_request_model.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::foundation::PegSearchRequestModel;

// Splices the section in unparsed, so it must be one complete JSON value; "{}" yields
// {"producers": {"search_request": {}}}.
std::string Board(const std::string& section) { return R"({"producers": {"search_request": )" + section + "}}"; }

TEST(SearchRequestProducer, AbsentPresentAnsweringZeroOrNonzero) {
  struct Case {
    const char* what;
    std::string section;
    bool installed;
    UINT8 answer;
  } cases[] = {
      {"absent by default", "{}", false, 0},
      {"absent", R"({"present": false, "answer": 1})", false, 0},
      {"answers 0", R"({"present": true})", true, 0},
      {"answers nonzero", R"({"present": true, "answer": "0x5A"})", true, 0x5A},
  };
  for (const Case& c : cases) {
    // Each row gets its own machine, so its call log starts empty and the size of 1 checked below
    // holds whatever the row order.
    testsupport::MachineFixture fx(Board(c.section));
    fx.StartProducers();
    const auto* ppi = static_cast<const PegSearchRequestPpi*>(fx.F().FindPpi(guids::kPegSearchRequestPpiGuid));
    ASSERT_EQ(ppi != nullptr, c.installed) << c.what;
    // An absent row ends here, because there is no interface to call.
    if (!ppi) continue;
    // 0xEE equals neither expected answer, so even the row answering 0 passes only if the call
    // really wrote the byte.
    UINT8 force = 0xEE;  // whatever the caller's byte held before
    EXPECT_EQ(ppi->Request(fx.Services(), 0, &force), EFI_SUCCESS) << c.what;
    EXPECT_EQ(force, c.answer) << c.what;
    const auto* model = fx.Producer<PegSearchRequestModel>();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Calls().size(), 1u) << c.what;
    // No ActorScope is open, so the actor current at the call is still current here and the two
    // can be compared.
    EXPECT_EQ(model->Calls()[0].by, fx.F().Actor());
  }
}

TEST(SearchRequestProducer, ANullByteIsRefusedAndLogged) {
  testsupport::MachineFixture fx(Board(R"({"present": true, "answer": 1})"));
  fx.StartProducers();
  const auto* ppi = static_cast<const PegSearchRequestPpi*>(fx.F().FindPpi(guids::kPegSearchRequestPpiGuid));
  ASSERT_NE(ppi, nullptr);
  EXPECT_EQ(ppi->Request(fx.Services(), 0, nullptr), EFI_INVALID_PARAMETER);
  nlohmann::ordered_json log;
  // The refused call must still leave an entry, otherwise index 0 below would have nothing to
  // show; the text replaces the number that was never delivered.
  fx.Producer<PegSearchRequestModel>()->Log(log);
  EXPECT_EQ(log["search_request_calls"][0]["answer"], "none: the byte's address was 0");
}

TEST(SearchRequestProducer, TheGuidIsTheOneTheSearchLooksFor) {
  // The text is spelled out so that an edit to the constant fails here.
  EXPECT_EQ(sim::foundation::GuidText(guids::kPegSearchRequestPpiGuid), "8C376010-2400-4D7D-B47B-9D851DF3C9D1");
  EXPECT_EQ(sim::foundation::GuidName(guids::kPegSearchRequestPpiGuid), "PegSearchRequestPpi");
}

TEST(SearchRequestProducer, BadBoardValuesNameTheirKey) {
  // 256 is one more than a UINT8 can hold. The colon and space after the path show that the
  // message stops at this key.
  EXPECT_NE(testsupport::BoardLoadError(Board(R"({"present": true, "answer": 256})")).find("/producers/search_request/answer: "),
            std::string::npos);
  EXPECT_NE(testsupport::BoardLoadError(Board(R"({"present": true, "answers": 1})")).find("/producers/search_request/answers"),
            std::string::npos)
      << "a misspelt key";
}

}  // namespace
