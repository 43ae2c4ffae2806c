// The item endpoints of the HTTP API:
//   GET /api/items        name, category, store, date_from, date_to, limit (50, 0..500),
//                         offset (0, not negative) -> the answer of norimo::search_items
//   GET /api/items/names  the item names in use, most used first (suggestions for the search box)
//   GET /api/entry-suggestions  the stores and item names the receipt form suggests: the answer
//                         of norimo::entry_suggestions with the 3000 most used item names
// A date that is not a real YYYY-MM-DD date, or a limit or offset that is not an integer in its
// range, is refused with 422 invalid_request naming the parameter; a figure beyond 64 bits is
// answered 200 as {"error": {"code": "amount_out_of_range", ...}}, like other domain outcomes.
#pragma once

namespace httplib {
class Server;
}

namespace norimo::http {

void add_item_routes(httplib::Server& server);

}  // namespace norimo::http
