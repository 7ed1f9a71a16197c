#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/theory/chord_prior.hpp"
#include "engine/base/engine_error.hpp"
#include "jsmath/jsmath.hpp"

namespace {

using namespace cantor::engine;

// The 34 states in plain text order ("10:dim" sorts before "1:dim").
const std::vector<std::string> kStates = {
    "0:aug", "0:dim", "0:maj", "0:min", "10:dim", "10:maj", "10:min", "11:dim", "11:maj", "11:min", "1:dim", "1:maj",
    "2:dim", "2:maj", "2:min", "3:aug", "3:dim", "3:maj", "3:min", "4:maj", "4:min", "5:dim", "5:maj", "5:min",
    "6:dim", "6:maj", "7:aug", "7:maj", "8:dim", "8:maj", "8:min", "9:dim", "9:maj", "9:min"};

TEST(ChordPrior, DocumentHasTheShapeOfThePrior) {
    std::string_view text = embedded_prior_document();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string_view::npos) << "no white space between tokens";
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
    const PriorTables& t = load_prior_tables();
    ASSERT_EQ(t.uni.size(), 34u);
    ASSERT_EQ(t.bi.size(), 34u);
    double uni_sum = 0.0;
    double least = 1.0;
    for (const auto& s : kStates) {
        ASSERT_TRUE(t.uni.count(s)) << s;
        uni_sum += t.uni.at(s);
        least = std::min(least, t.uni.at(s));
    }
    EXPECT_NEAR(uni_sum, 1.0, 1e-12);
    // (count + 0.5) / (chords + 17): the least value is 0.5 / (chords + 17) when a state never occurs,
    // and every value is a whole count plus one half over that denominator.
    double denominator = 0.5 / least;  // holds when the least state has count 0
    for (const auto& s : kStates) {
        double count = t.uni.at(s) * denominator - 0.5;
        EXPECT_NEAR(count, std::round(count), 1e-6) << s;
    }
    for (const auto& a : kStates) {
        ASSERT_TRUE(t.bi.count(a)) << a;
        const auto& row = t.bi.at(a);
        ASSERT_EQ(row.size(), 34u) << a;
        double sum = 0.0;
        double row_least = 1.0;
        for (const auto& b : kStates) {
            ASSERT_TRUE(row.count(b)) << a << "->" << b;
            EXPECT_GT(row.at(b), 0.0);
            sum += row.at(b);
            row_least = std::min(row_least, row.at(b));
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << a;
        double row_denominator = 0.5 / row_least;
        for (const auto& b : kStates) {
            double count = row.at(b) * row_denominator - 0.5;
            EXPECT_NEAR(count, std::round(count), 1e-6) << a << "->" << b;
        }
    }
}

// The shipped values come from our own count of the corpus; they stay near the published rows.
TEST(ChordPrior, TellingRowsAreNearThePublishedCounts) {
    const PriorTables& t = load_prior_tables();
    struct Row {
        const char* state;
        double published;
    };
    const std::vector<Row> uni = {{"0:maj", 0.29163038995555146}, {"5:maj", 0.19203363423910552},
                                  {"7:maj", 0.1506323603537552},  {"0:min", 0.10036429455161985},
                                  {"10:maj", 0.06558447509508317}, {"9:min", 0.05071484213902763},
                                  {"2:min", 0.03460798240388581}, {"8:maj", 0.03343949044585987},
                                  {"3:maj", 0.019967465518031434}};
    for (const auto& r : uni) EXPECT_NEAR(t.uni.at(r.state), r.published, 0.025) << r.state;
    struct Next {
        const char* from;
        const char* to;
        double published;
    };
    const std::vector<Next> bi = {{"0:maj", "5:maj", 0.3115427568602425}, {"0:maj", "0:maj", 0.28601627313337585},
                                  {"0:maj", "7:maj", 0.17521537970644543}, {"0:maj", "9:min", 0.07909221442246331},
                                  {"7:maj", "0:maj", 0.4447424892703863}, {"7:maj", "5:maj", 0.17374310239117105},
                                  {"7:maj", "7:maj", 0.10047516860821581}, {"7:maj", "9:min", 0.09587676272225629}};
    for (const auto& r : bi) EXPECT_NEAR(t.bi.at(r.from).at(r.to), r.published, 0.08) << r.from << "->" << r.to;
    // The order of the most usual states holds.
    EXPECT_GT(t.uni.at("0:maj"), t.uni.at("5:maj"));
    EXPECT_GT(t.uni.at("5:maj"), t.uni.at("7:maj"));
    EXPECT_GT(t.uni.at("7:maj"), t.uni.at("0:min"));
}

TEST(ChordPrior, LookupRules) {
    const PriorTables& t = load_prior_tables();
    const double floor = js_log(0.0001);
    const double g_major = js_log(t.uni.at("7:maj"));
    struct Case {
        const char* name;
        double root;
        const char* quality;
        double expected;
    };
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
        {"-0 reads as 0", -0.0, "maj", js_log(t.uni.at("0:maj"))},
        {"root 10 two digits", 10, "maj", js_log(t.uni.at("10:maj"))},
    };
    for (const auto& c : cases) EXPECT_EQ(prior_log_probability(c.root, c.quality), c.expected) << c.name;
    EXPECT_NEAR(floor, -9.2103, 1e-4);
}

TEST(ChordPrior, ConcurrentLookupsSeeOneTable) {
    std::vector<double> values(8);
    std::vector<const PriorTables*> tables(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &values, &tables] {
            values[i] = prior_log_probability(7, "maj");
            tables[i] = &load_prior_tables();
        });
    }
    for (auto& th : threads) th.join();
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(values[i], values[0]);
        EXPECT_EQ(tables[i], tables[0]);
    }
}

TEST(ChordPrior, ParserKeepsLastRepeatAndRefusesBrokenDocuments) {
    PriorTables t = parse_prior_tables("{\"uni\":{\"0:maj\":0.25,\"0:maj\":0.5},\"bi\":{}} \n\t");
    EXPECT_EQ(t.uni.at("0:maj"), 0.5);
    for (const char* broken : {"", "{\"uni\":{}}", "{\"uni\":{},\"bi\":{}} x", "{\"uni\":{\"0:maj\":\"x\"},\"bi\":{}}",
                               "[1]", "{\"uni\":{},\"bi\":{\"0:maj\":1}}"}) {
        try {
            parse_prior_tables(broken);
            ADD_FAILURE() << "accepted: " << broken;
        } catch (const EngineInvariantError& e) {
            EXPECT_STREQ(e.what(), "rock_corpus_prior.generated.json is valid");
        }
    }
}

}  // namespace
