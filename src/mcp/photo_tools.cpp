#include "mcp/photo_tools.h"

#include <string>

#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "mcp/tool_texts.h"
#include "norimo/model/errors.h"
#include "norimo/flows/receipt_photos.h"

namespace norimo::mcp {
namespace {

Json attach_output_schema() {
  const Json error = {
      {"type", "object"},
      {"properties", {{"code", {{"type", "string"}}}, {"message", {{"type", "string"}}}}},
      {"required", {"code", "message"}}};
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"updated", {{"type", "boolean"}}},
            {"warnings", {{"type", "array"}, {"items", {{"type", "string"}}}}},
            {"diff", {{"type", "object"}}},
            {"error", error}}},
          {"required", {"id", "updated"}}};
}

Json attach_input_schema() {
  Json schema =
      InputSchemaBuilder()
          .required("receipt_id", ParamType::String, texts::kAttachReceiptIdParam)
          .required("path", ParamType::String, texts::kAttachPathParam)
          .optional("bbox", ParamType::String, nullptr, texts::kAttachBboxParam)
          .optional("detection_id", ParamType::String, nullptr, texts::kAttachDetectionIdParam)
          .build();
  // The box is four integers; the builder knows no integer arrays, so its entry is written here.
  Json& bbox = schema["properties"]["bbox"];
  bbox["type"] = Json::array({"array", "null"});
  bbox["items"] = {{"type", "integer"}};
  bbox["minItems"] = 4;
  bbox["maxItems"] = 4;
  return schema;
}


}  // namespace

void add_photo_tools(McpServer& server, StorageSlot& storage) {
  ToolSpec tool;
  tool.name = "attach_receipt_photo";
  tool.title = std::string(texts::kAttachTitle);
  tool.description = std::string(texts::kAttachDescription);
  tool.input_schema = attach_input_schema();
  tool.output_schema = attach_output_schema();
  // The same photo twice is stored once and changes nothing the second time.
  tool.annotations = tool_annotations(texts::kAttachTitle, false, false, true);
  tool.structured = Structured::AsIs;
  tool.run = [&storage](const Json& arguments) {
    const std::string receipt_id = arguments.at("receipt_id").get<std::string>();
    const Json& bbox = arguments.at("bbox");
    if (!bbox.is_null() && bbox.size() != 4) {
      Json result = object_with_room(3);
      result["id"] = receipt_id;
      result["updated"] = false;
      result["error"] = error_object("validation_error",
                                     "bbox は写真上の [x, y, w, h] (4つの整数) で指定してください");
      return result;
    }
    return attach_photo_file(receipt_id, arguments.at("path").get<std::string>(), bbox,
                             arguments.at("detection_id"), storage.get());
  };
  server.add_tool(std::move(tool));
}

}  // namespace norimo::mcp
