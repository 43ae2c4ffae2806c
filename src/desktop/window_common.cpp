#include <sstream>

#include "desktop/window.h"

namespace norimo::desktop {

std::string bridge_user_script(const std::vector<std::string>& methods,
                               const std::string& handler_name) {
  const Json names = methods;
  const Json channel = handler_name;
  std::ostringstream script;
  script << "(function () {\n"
            "  'use strict';\n"
            "  if (window.norimoDesktop) return;\n"
            "  var channel = window.webkit && window.webkit.messageHandlers &&\n"
            "      window.webkit.messageHandlers["
         << channel.dump()
         << "];\n"
            "  if (!channel) return;\n"
            "  var pending = new Map();\n"
            "  var nextId = 1;\n"
            "  Object.defineProperty(window, '__norimoDesktopSettle', {\n"
            "    value: function (id, ok, payload) {\n"
            "      var call = pending.get(id);\n"
            "      if (!call) return;\n"
            "      pending.delete(id);\n"
            "      if (ok) call.resolve(payload); else call.reject(new Error(payload));\n"
            "    }\n"
            "  });\n"
            "  var api = {};\n"
         << "  " << names.dump()
         << ".forEach(function (method) {\n"
            "    api[method] = function () {\n"
            "      var args = Array.prototype.slice.call(arguments);\n"
            "      return new Promise(function (resolve, reject) {\n"
            "        var id = nextId++;\n"
            "        pending.set(id, {resolve: resolve, reject: reject});\n"
            "        channel.postMessage(JSON.stringify({id: id, method: method, args: args}));\n"
            "      });\n"
            "    };\n"
            "  });\n"
            "  Object.defineProperty(window, 'norimoDesktop', {value: Object.freeze(api)});\n"
            "  window.dispatchEvent(new Event('norimodesktopready'));\n"
            "})();\n";
  return script.str();
}

ParsedFilter parse_file_filter(const std::string& filter) {
  ParsedFilter parsed{filter, {}};
  const auto open = filter.rfind('(');
  const auto close = filter.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    parsed.patterns.push_back("*");
    return parsed;
  }
  std::string inside = filter.substr(open + 1, close - open - 1);
  for (char& c : inside) {
    if (c == ';' || c == ',') c = ' ';
  }
  std::istringstream words(inside);
  std::string pattern;
  while (words >> pattern) parsed.patterns.push_back(pattern == "*.*" ? "*" : pattern);
  if (parsed.patterns.empty()) parsed.patterns.push_back("*");
  return parsed;
}

std::string url_origin(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

}  // namespace norimo::desktop
