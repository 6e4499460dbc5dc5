// The keys of the health lists: diagnostic buffer (SZL 0x00A0), LEDs (0x0074,
// 0x0019) and OB 1's cycle times (0x0222).
#ifndef PLCSIM_CONFIG_HEALTH_H
#define PLCSIM_CONFIG_HEALTH_H

#include <optional>
#include <string>
#include <vector>

#include "config_values.h"
#include "plcsim/config.h"

namespace plcsim::config_file {

class HealthLines {
public:
    explicit HealthLines(SzlSetting& szl) : szl_(szl) {}

    // Reads the line when its key is one of the health lists' and returns
    // true; false for any other key.
    bool Parse(const Tokens& tokens, KeyContext& context);

    // After the last line: each "led" must name an LED the CPU has ("leds"
    // may come later in the file), and the buffer size defaults to the
    // model's (21 for an S7-400, else 10).
    void Finish(Model model);

private:
    void ParseDiagEvent(const Tokens& tokens);
    void ParseLeds(const Tokens& tokens);
    void ParseLed(const Tokens& tokens, int line);
    void ParseCycleTime(const Tokens& tokens);

    struct LedLine {
        uint8_t id;
        LedState state;
        int line;
    };

    SzlSetting& szl_;
    std::optional<int> buffer_size_;
    std::vector<LedLine> led_lines_;
};

// The LED's name as the CPU labels it ("BUS1F"), or its number in hex.
std::string LedName(uint8_t id);

}  // namespace plcsim::config_file

#endif
