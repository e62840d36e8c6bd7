// The plain HTTP side of the server: GET /presence?target=N and GET /healthz. Pure functions of
// the request and the hub, so they run on whichever connection strand received the request.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "hub.h"

namespace signal_server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// `connections`: open connections, for /healthz. With a non-empty `presence_token`, /presence
// answers 401 unless the request carries "Authorization: Bearer <presence_token>".
Response HandleHTTP(const Request& req, const Hub& hub, size_t connections,
                    const std::string& presence_token);

}  // namespace signal_server
