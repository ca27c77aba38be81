// The lines that STATE.COM and CALLLOG.COM write ("V00=F000:1060 ...
// BRK=01 ...", "FN=40 FL=01 AX=4000 ..."), each as its NAME=value fields,
// for the DOSBox and the FreeDOS tests alike.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace runlatch_dos_test {

using State = std::map<std::string, std::string>;

inline std::vector<State> parse_states(const std::string& text) {
  std::vector<State> states;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    State state;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      std::size_t equals = word.find('=');
      if (equals != std::string::npos) state[word.substr(0, equals)] = word.substr(equals + 1);
    }
    states.push_back(state);
  }
  return states;
}

}  // namespace runlatch_dos_test
