#include "templates/template.h"

namespace shelver::templates {

struct ParsedTemplate {};

// Placeholder until the engine lands.
Result<Template> parseTemplate(std::string_view name, std::string_view) {
    return fail("template: " + std::string(name) + ":1: templates not available yet");
}

Status executeTemplate(const Template&, const Value&, std::string&) {
    return fail("templates not available yet");
}

}  // namespace shelver::templates
