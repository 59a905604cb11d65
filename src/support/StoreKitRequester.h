// Asks the store for the tip products; the answer is kept for everyone who asks later.
#pragma once

#include "platform/reactive/FutureValueSubject.h"
#include "platform/store/PaymentBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

class DispatchQueue;

/// Each request's answer goes into a subject of its own, which hands the product list to every
/// subscriber, also to those that come after it arrived. Answers are delivered on the main
/// queue. Callable from any thread.
class StoreKitRequester final : public std::enable_shared_from_this<StoreKitRequester>
{
public:
    using ProductsSubject = FutureValueSubject<std::vector<Product>>;

    /// The backend and the main queue are borrowed for the life of this object.
    StoreKitRequester(PaymentBackend &backend, DispatchQueue &mainQueue);

    /// Starts one request for the four tip products and returns its list.
    std::shared_ptr<ProductsSubject> products();

    /// The request's answer, from the backend on any thread. An answer to a request this
    /// requester did not make only prints a warning.
    void productsRequestDidReceiveResponse(ProductsRequest &request,
                                           const ProductsResponse &response);

private:
    struct ActiveRequest
    {
        std::shared_ptr<ProductsRequest> request;
        std::shared_ptr<ProductsSubject> subject;
    };

    PaymentBackend &backend_;
    DispatchQueue &mainQueue_;
    std::mutex mutex_;
    /// Entries stay: the subject keeps the answer for later subscribers.
    std::map<const ProductsRequest *, ActiveRequest> activeRequests_;
};

} // namespace orbiscribe
