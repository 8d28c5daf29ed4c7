// The launcher's HTTP GET over one platform exchange at a time: the transfer follows redirects
// (each new address checked before it is asked), refuses plain http when told to, keeps the
// time-outs, the low-speed rule and the size limit, checks that the body is as long as announced,
// and names every failure.
#pragma once

#include <memory>

#include "platform/http_client.hpp"
#include "platform/http_exchange.hpp"

namespace zorv::http {

std::shared_ptr<platform::HttpClient> make_client(std::shared_ptr<platform::HttpExchange> exchange);

}  // namespace zorv::http
