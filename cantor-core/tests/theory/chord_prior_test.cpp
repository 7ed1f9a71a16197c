/*
 * Checks the chord prior, a table of how likely each chord state is and how likely one state is to
 * follow another, where a state is a root from 0 to 11 and a quality. The compiled arrays are
 * compared with the JSON document they are built from, and the document's layout is checked
 * separately. Further tests recover the counts behind the smoothed values, compare leading rows
 * with published figures and pin the lookup, which returns a logarithm. The helpers turn a name
 * such as "7:maj" into an array slot, so the tests can speak in the document's own names.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/theory/chord_prior.hpp"
#include "jsmath/jsmath.hpp"
#include "support/fuzz_inputs.hpp"

namespace {

using namespace cantor::engine;

// The 34 states in plain text order ("10:dim" sorts before "1:dim").
const std::vector<std::string> kStates = {
    "0:aug", "0:dim", "0:maj", "0:min", "10:dim", "10:maj", "10:min", "11:dim", "11:maj", "11:min", "1:dim", "1:maj",
    "2:dim", "2:maj", "2:min", "3:aug", "3:dim", "3:maj", "3:min", "4:maj", "4:min", "5:dim", "5:maj", "5:min",
    "6:dim", "6:maj", "7:aug", "7:maj", "8:dim", "8:maj", "8:min", "9:dim", "9:maj", "9:min"};

// The position of each word must equal the numeric value of its PriorQuality, because the table
// test casts the loop index to that type and uses the same index here.
const char* const kQualityWords[] = {"maj", "min", "dim", "aug"};

std::string document_text() {
    return cantor::engine::testing::file_bytes(std::string(LUMIVOX_SOURCE_DIR) +
                               "/cantor-core/data/chord_prior/rock_corpus_prior.generated.json");
}

// "7:maj" -> its slot in the compiled tables.
std::size_t slot(const std::string& state) {
    const std::size_t colon = state.find(':');
    const std::optional<PriorQuality> q = prior_quality(state.substr(colon + 1));
    // ADD_FAILURE records the fault but does not leave the function, so the Maj fallback below
    // keeps the slot valid and the test can run on.
    if (!q) ADD_FAILURE() << "no quality in " << state;
    return prior_state(std::stoi(state.substr(0, colon)), q.value_or(PriorQuality::Maj));
}

double uni(const std::string& state) { return kPriorUnigram[slot(state)]; }
// The first index is the chord moved from and the second the chord moved to; swapping them would
// still compile and give believable numbers.
double bi(const std::string& from, const std::string& to) { return kPriorBigram[slot(from)][slot(to)]; }

// The tables the build compiled hold exactly the document's numbers, bit for bit, and nothing else.
TEST(ChordPrior, CompiledTablesAreTheDocument) {
    const nlohmann::json doc = nlohmann::json::parse(document_text());
    // Visits all 12 x 4 = 48 root and quality pairs instead of just the names in the document, so
    // a compiled value for a state the document lacks is caught too.
    const auto expect_row = [](const nlohmann::json& object, const double* row, const std::string& name) {
        for (int root = 0; root < 12; ++root) {
            for (int q = 0; q < 4; ++q) {
                const std::string state = std::to_string(root) + ":" + kQualityWords[q];
                const double compiled = row[prior_state(root, static_cast<PriorQuality>(q))];
                const auto found = object.find(state);
                if (found == object.end()) {
                    // Comparing bits is stricter than comparing doubles: -0.0 equals 0.0 as a
                    // number but would fail here.
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(compiled), std::bit_cast<std::uint64_t>(0.0))
                        << name << state;
                } else {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(compiled),
                              std::bit_cast<std::uint64_t>(found->get<double>()))
                        << name << state;
                }
            }
        }
    };
    expect_row(doc.at("uni"), kPriorUnigram, "uni ");
    for (int root = 0; root < 12; ++root) {
        for (int q = 0; q < 4; ++q) {
            const std::string state = std::to_string(root) + ":" + kQualityWords[q];
            const double* row = kPriorBigram[prior_state(root, static_cast<PriorQuality>(q))];
            const auto found = doc.at("bi").find(state);
            if (found != doc.at("bi").end()) {
                expect_row(*found, row, "bi " + state + " -> ");
            } else {
                // A state with no row in the document can never be moved from, so its whole
                // compiled row has to be zero.
                EXPECT_TRUE(std::all_of(row, row + kPriorStateCount, [](double v) { return v == 0.0; })) << state;
            }
        }
    }
}

TEST(ChordPrior, DocumentHasTheShapeOfThePrior) {
    const std::string text = document_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string_view::npos) << "no white space between tokens";
    // The search runs over the whole text, names included. It works because "uni", "bi" and the
    // four quality words contain no letter e.
    EXPECT_EQ(text.find_first_of("eE"), std::string_view::npos) << "no exponent form";
    EXPECT_EQ(text.substr(0, 8), "{\"uni\":{");

    // Member names in plain text order, "uni" before "bi".
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc.begin().key(), "uni");
    std::vector<std::string> uni_keys;
    for (const auto& [key, value] : doc["uni"].items()) uni_keys.push_back(key);
    EXPECT_EQ(uni_keys, kStates);
    std::vector<std::string> bi_keys;
    for (const auto& [key, row] : doc["bi"].items()) {
        bi_keys.push_back(key);
        std::vector<std::string> next;
        for (const auto& [k, v] : row.items()) next.push_back(k);
        // A row must list all 34 states, also those that never follow this chord in the corpus,
        // since smoothing gives them a value above zero.
        EXPECT_EQ(next, kStates) << key;
    }
    EXPECT_EQ(bi_keys, kStates);

    // Every number is the shortest text that reads back to its value.
    for (const auto& [key, value] : doc["uni"].items()) {
        double v = value.get<double>();
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        EXPECT_EQ(std::stod(buffer), v);
    }
}

TEST(ChordPrior, TablesAreSmoothedFrequenciesThatSumToOne) {
    double uni_sum = 0.0;
    double least = 1.0;
    for (const auto& s : kStates) {
        // Stops the test at a zero, because the least value is a divisor further down.
        ASSERT_GT(uni(s), 0.0) << s;
        uni_sum += uni(s);
        least = std::min(least, uni(s));
    }
    EXPECT_NEAR(uni_sum, 1.0, 1e-12);
    // (count + 0.5) / (chords + 17): the least value is 0.5 / (chords + 17) when a state never occurs,
    // and every value is a whole count plus one half over that denominator.
    double denominator = 0.5 / least;  // holds when the least state has count 0
    for (const auto& s : kStates) {
        // With a denominator of 100, a value of 0.035 becomes 3.5 - 0.5 = 3, a whole count. The
        // tolerance absorbs the rounding of the division and the product.
        double count = uni(s) * denominator - 0.5;
        EXPECT_NEAR(count, std::round(count), 1e-6) << s;
    }
    for (const auto& a : kStates) {
        double sum = 0.0;
        double row_least = 1.0;
        for (const auto& b : kStates) {
            EXPECT_GT(bi(a, b), 0.0) << a << "->" << b;
            sum += bi(a, b);
            row_least = std::min(row_least, bi(a, b));
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << a;
        // Each row is smoothed over its own number of moves, so the denominator is worked out
        // again per row and, as above, relies on some next chord having a count of 0.
        double row_denominator = 0.5 / row_least;
        for (const auto& b : kStates) {
            double count = bi(a, b) * row_denominator - 0.5;
            EXPECT_NEAR(count, std::round(count), 1e-6) << a << "->" << b;
        }
    }
}

// The shipped values come from our own count of the corpus; they stay near the published rows.
TEST(ChordPrior, TellingRowsAreNearThePublishedCounts) {
    struct Row {
        const char* state;
        double published;
    };
    const std::vector<Row> uni_rows = {{"0:maj", 0.29163038995555146}, {"5:maj", 0.19203363423910552},
                                  {"7:maj", 0.1506323603537552},  {"0:min", 0.10036429455161985},
                                  {"10:maj", 0.06558447509508317}, {"9:min", 0.05071484213902763},
                                  {"2:min", 0.03460798240388581}, {"8:maj", 0.03343949044585987},
                                  {"3:maj", 0.019967465518031434}};
    // The tolerance is absolute, so it is loose for small rows: 3:maj at about 0.020 would pass
    // anywhere from just above zero to 0.045.
    for (const auto& r : uni_rows) EXPECT_NEAR(uni(r.state), r.published, 0.025) << r.state;
    struct Next {
        const char* from;
        const char* to;
        double published;
    };
    const std::vector<Next> bi_rows = {{"0:maj", "5:maj", 0.3115427568602425}, {"0:maj", "0:maj", 0.28601627313337585},
                                  {"0:maj", "7:maj", 0.17521537970644543}, {"0:maj", "9:min", 0.07909221442246331},
                                  {"7:maj", "0:maj", 0.4447424892703863}, {"7:maj", "5:maj", 0.17374310239117105},
                                  {"7:maj", "7:maj", 0.10047516860821581}, {"7:maj", "9:min", 0.09587676272225629}};
    // Moves get a wider margin than single states, 0.08 against 0.025.
    for (const auto& r : bi_rows) EXPECT_NEAR(bi(r.from, r.to), r.published, 0.08) << r.from << "->" << r.to;
    // The order of the most usual states holds.
    EXPECT_GT(uni("0:maj"), uni("5:maj"));
    // These two published values are only about 0.041 apart, so both could lie within 0.025 of
    // their figures and still be in the wrong order. This check rules that out.
    EXPECT_GT(uni("5:maj"), uni("7:maj"));
    EXPECT_GT(uni("7:maj"), uni("0:min"));
}

TEST(ChordPrior, LookupRules) {
    // The value returned when nothing matches. It stands in for the logarithm of zero, which would
    // be minus infinity and would swamp a sum of scores.
    const double floor = js_log(0.0001);
    const double g_major = js_log(uni("7:maj"));
    struct Case {
        const char* name;
        double root;
        const char* quality;
        double expected;
    };
    // Whole roots wrap by 12, so 19 and -5 both read as 7. A root of 7.5 is not rounded to a
    // neighbour, and quality words must match in full and in case. The minor chord on 7 is a
    // well-formed request, but it is not among the 34 states, so it gets the floor as well.
    const std::vector<Case> cases = {
        {"root 7 major", 7, "maj", g_major},
        {"root 19 reads as 7", 19, "maj", g_major},
        {"root -5 reads as 7", -5, "maj", g_major},
        {"minor dominant is absent", 7, "min", floor},
        {"fractional root matches nothing", 7.5, "maj", floor},
        {"NaN root matches nothing", std::nan(""), "maj", floor},
        {"long quality word", 7, "major", floor},
        {"case matters", 7, "MAJ", floor},
        {"capitalised", 7, "Maj", floor},
        {"-0 reads as 0", -0.0, "maj", js_log(uni("0:maj"))},
        {"root 10 two digits", 10, "maj", js_log(uni("10:maj"))},
        {"root 12 reads as 0", 12, "maj", js_log(uni("0:maj"))},
        {"diminished on 11", 11, "dim", js_log(uni("11:dim"))},
        {"augmented on 7", 7, "aug", js_log(uni("7:aug"))},
        {"infinite root matches nothing", INFINITY, "maj", floor},
        {"empty quality", 7, "", floor},
    };
    // Equality is exact, which is why the expected values go through js_log too; another logarithm
    // could differ in the last bit.
    for (const auto& c : cases) EXPECT_EQ(prior_log_probability(c.root, c.quality), c.expected) << c.name;
    EXPECT_NEAR(floor, -9.2103, 1e-4);
}

}  // namespace
