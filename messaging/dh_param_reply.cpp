#include "messaging/dh_param_reply.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "messaging/json_text.h"

namespace {

using P = RobotDHParam;

// One step into the reply: a member key, or an array index when `key` is empty.
struct Step {
    Step(const char* k) : key(k) {}
    Step(std::string k) : key(std::move(k)) {}
    Step(int i) : index(i) {}
    std::string key;
    int index = -1;
};

// A double field of the record and the path of its value in the reply.
struct Assignment {
    double P::*field;
    std::vector<Step> path;
};

// Axis coupling coefficients: a string field, filled with the "%f" text of the number under
// the member of the same name in the reply's "CoupleCoe".
struct Coupling {
    std::string P::*field;
    const char* key;
};
const Coupling kCouplings[] = {
    {&P::Couple_Coe_1_2, "Couple_Coe_1_2"}, {&P::Couple_Coe_2_3, "Couple_Coe_2_3"},
    {&P::Couple_Coe_3_2, "Couple_Coe_3_2"}, {&P::Couple_Coe_3_4, "Couple_Coe_3_4"},
    {&P::Couple_Coe_4_5, "Couple_Coe_4_5"}, {&P::Couple_Coe_4_6, "Couple_Coe_4_6"},
    {&P::Couple_Coe_5_6, "Couple_Coe_5_6"},
};
// Bits selecting entries of kCouplings, in the same order.
enum : unsigned { k12 = 1u << 0, k23 = 1u << 1, k32 = 1u << 2, k34 = 1u << 3, k45 = 1u << 4, k46 = 1u << 5, k56 = 1u << 6 };
constexpr unsigned kAllCouplings = k12 | k23 | k32 | k34 | k45 | k46 | k56;

struct Layout {
    std::vector<RobotType> types;
    unsigned couplings;
    std::vector<Assignment> values;
};

double P::*const kLengths[] = {&P::L1, &P::L2, &P::L3, &P::L4, &P::L5, &P::L6, &P::L7,
                               &P::L8, &P::L9, &P::L10, &P::L11, &P::L12, &P::L13, &P::L14};

// L1..Lcount from the members "L1".. of the object "Link", or of the root when `inLink` is false.
std::vector<Assignment> lengths(int count, bool inLink = true) {
    std::vector<Assignment> values;
    for (int n = 1; n <= count; ++n) {
        std::vector<Step> path;
        if (inLink) path.emplace_back("Link");
        path.emplace_back("L" + std::to_string(n));
        values.push_back({kLengths[n - 1], std::move(path)});
    }
    return values;
}

std::vector<Assignment> operator+(std::vector<Assignment> first, const std::vector<Assignment>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Most types send "Link" as an array of DH rows (members "d", "a", "theta"); the newer ones
// send it as an object of named lengths and ratios.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
        {{SIX_AXLE_GENERAL, SIX_AXLE_ONE_GENERAL},
         kAllCouplings,
         {{&P::L1, {"Link", 0, "d"}},
          {&P::L2, {"Link", 1, "a"}},
          {&P::L3, {"Link", 2, "a"}},
          {&P::L4, {"Link", 4, "d"}},
          {&P::L5, {"Link", 5, "d"}},
          {&P::L6, {"Link", 0, "a"}},
          {&P::L7, {"Link", 1, "d"}},
          {&P::fiveAxisDirection, {"Link", 4, "theta"}},
          {&P::threeAxisDirection, {"Link", 2, "theta"}}}},
        {{FOUR_AXLE_SCARA},
         k12 | k23 | k34,
         {{&P::L1, {"Link", 3, "d"}}, {&P::L2, {"Link", 0, "a"}}, {&P::L3, {"Link", 1, "a"}}, {&P::pitch, {"pitch"}}}},
        {{FOUR_AXLE_STACK},
         k23 | k34,
         {{&P::L1, {"Link", 0, "a"}},
          {&P::L2, {"Link", 1, "a"}},
          {&P::L3, {"Link", 2, "a"}},
          {&P::L4, {"Link", 3, "a"}},
          {&P::L5, {"Link", 3, "d"}},
          {&P::L6, {"Link", 2, "d"}},
          {&P::dynamicLimit_max, {"dynamicLimit", "max"}},
          {&P::dynamicLimit_min, {"dynamicLimit", "min"}}}},
        {{FOUR_AXLE_GENERAL},
         k23 | k34,
         {{&P::L1, {"Link", 0, "a"}},
          {&P::L2, {"Link", 1, "a"}},
          {&P::L3, {"Link", 2, "a"}},
          {&P::L4, {"Link", 3, "a"}},
          {&P::L5, {"Link", 3, "d"}}}},
        {{FIVE_AXLE_GENERAL},
         k12 | k23 | k32 | k34 | k45 | k46,
         {{&P::L1, {"Link", 0, "d"}},
          {&P::L2, {"Link", 1, "a"}},
          {&P::L3, {"Link", 2, "a"}},
          {&P::L4, {"Link", 3, "d"}},
          {&P::L5, {"Link", 5, "d"}},
          {&P::L6, {"Link", 0, "a"}},
          {&P::L7, {"Link", 1, "d"}},
          {&P::fiveAxisDirection, {"Link", 4, "theta"}}}},
        {{TWO_AXLE_SCARA}, 0, {{&P::L2, {"Link", 0, "a"}}, {&P::L3, {"Link", 1, "a"}}}},
        {{THREE_AXLE_SCARA},
         k12 | k23,
         {{&P::L1, {"Link", 3, "d"}}, {&P::L2, {"Link", 0, "a"}}, {&P::L3, {"Link", 1, "a"}}, {&P::pitch, {"pitch"}}}},
        {{THREE_AXLE_ANGLE, FOUR_AXLE_ANGLE},
         0,
         {{&P::conversionratio_x, {"Link", 0, "a"}},
          {&P::conversionratio_y, {"Link", 1, "a"}},
          {&P::conversionratio_z, {"Link", 2, "a"}}}},
        {{THREE_AXLE_ABNORMITY, FOUR_AXLE_POLAR_ABNORMITY},
         0,
         {{&P::L1, {"Link", 0, "d"}},
          {&P::L2, {"Link", 1, "d"}},
          {&P::L3, {"Link", 2, "d"}},
          {&P::twoAxisConversionRatio, {"Link", 1, "a"}},
          {&P::threeAxisConversionRatio, {"Link", 2, "a"}}}},
        {{SEVEN_AXLE_GENERAL}, 0, lengths(6)},
        {{FOUR_AXLE_SCARA_ABNORMITY},
         k34,
         {{&P::L1, {"Link", 1, "a"}}, {&P::L2, {"Link", 2, "a"}}, {&P::L3, {"Link", 3, "d"}}, {&P::pitch, {"pitch"}}}},
        {{FOUR_AXLE_PALLET_1},
         0,
         lengths(3) + std::vector<Assignment>{{&P::twoAxisConversionRatio, {"Link", "conversionRatio", 0}},
                                              {&P::threeAxisConversionRatio, {"Link", "conversionRatio", 1}},
                                              {&P::amplificationRatio, {"Link", "conversionRatio", 2}}}},
        {{SIX_AXLE_SPRAY}, kAllCouplings, lengths(8)},
        {{SIX_AXLE_ABNORMITY}, kAllCouplings, lengths(6)},
        {{GANTRY_WELD},
         0,
         {{&P::L4, {"Link", "L4"}},
          {&P::L5, {"Link", "L5"}},
          {&P::conversionratio_x, {"Link", "x_ratio"}},
          {&P::conversionratio_y, {"Link", "y_ratio"}},
          {&P::conversionratio_z, {"Link", "z_ratio"}}}},
        {{R_DELTA}, 0, lengths(5)},
        {{R_WINE_CHAMFER},
         0,
         lengths(11) + std::vector<Assignment>{{&P::sliding_lead_value, {"Link", "L12"}},
                                               {&P::uplift_lead_value, {"Link", "L13"}},
                                               {&P::spray_distance, {"Link", "L14"}}}},
        {{R_GANTRY_WELD_2_},
         0,
         {{&P::fiveAxisDirection, {"Link", "theta"}},
          {&P::L4, {"Link", "L4"}},
          {&P::conversionratio_x, {"Link", "conversionRatio_X"}},
          {&P::conversionratio_y, {"Link", "conversionRatio_Y"}},
          {&P::conversionratio_z, {"Link", "conversionRatio_Z"}}}},
        {{R_GENERAL_5S_COLLABORATIVE_}, 0, lengths(7, false)},
        {{FOUR_AXLE_SCARA_ABNORMITY_3_},
         k34,
         {{&P::L1, {"Link", 1, "a"}}, {&P::L2, {"Link", 2, "a"}}, {&P::L3, {"Link", 0, "d"}}, {&P::pitch, {"pitch"}}}},
    };
    return table;
}

const Layout* layoutOf(RobotType type) {
    for (const Layout& layout : layouts()) {
        if (std::find(layout.types.begin(), layout.types.end(), type) != layout.types.end()) return &layout;
    }
    return nullptr;
}

// The const accessors read null for a missing member or index and throw for a step into a
// value of another type (an index into an object, a key into an array).
const Json::Value& at(const Json::Value& root, const std::vector<Step>& path) {
    const Json::Value* value = &root;
    for (const Step& step : path) {
        value = step.key.empty() ? &(*value)[static_cast<Json::ArrayIndex>(step.index)] : &(*value)[step.key];
    }
    return *value;
}

}  // namespace

bool RecvDhParaState::recvDHpara(RobotType type, RobotDHParam& param) const {
    Json::Value root;
    if (!qor::json::parse(storedText(), root)) return false;
    decode(root, type, param);
    return true;
}

void RecvDhParaState::decode(const Json::Value& root, RobotType type, RobotDHParam& param) {
    // Decoded into a copy so that a reply of the wrong shape leaves the caller's record whole.
    RobotDHParam decoded = param;
    if (const Layout* layout = layoutOf(type)) {
        for (const Assignment& value : layout->values) decoded.*value.field = at(root, value.path).asDouble();
        const Json::Value& couplings = root["CoupleCoe"];
        for (std::size_t i = 0; i < std::size(kCouplings); ++i) {
            // std::to_string of a double is its "%f" text.
            if (layout->couplings & (1u << i)) {
                decoded.*kCouplings[i].field = std::to_string(couplings[kCouplings[i].key].asDouble());
            }
        }
    }
    decoded.upsideDown = root["upsideDown"].asInt();
    param = std::move(decoded);
}
