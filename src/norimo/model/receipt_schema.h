// JSON Schemas of the receipt object and of a receipt patch, written from the member tables
// that the validation and the patch flow use (receipt_fields.h, patches.h), for assistants that
// build receipts from a tool's input schema.
//
// receipt_json_schema(): every member of every record under its JSON name with its type, the
//   required ones listed, nulls allowed where null means "not given", defaults, the
//   enumerations (payment methods, tax styles, tax rates, weekdays), the forms of the date
//   ("format": "date") and the time ("pattern"), and no undeclared members. The second
//   (snake_case) names that input may also use are left out: one spelling is enough to follow.
// patch_json_schema(): the members a patch may set: the nested records with every member
//   optional (they are merged member by member), the replaced members as in the receipt, and
//   `items` as either a whole new list or the update/remove/add operations.
//
// The schemas guide; they check nothing. The validation stays the judge of a receipt.
// Pure; any thread.
#pragma once

#include "norimo/model/models.h"

namespace norimo {

Json receipt_json_schema();
Json patch_json_schema();

}  // namespace norimo
