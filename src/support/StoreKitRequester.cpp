// The request is registered before it starts, so an answer given at once still finds it.
#include "support/StoreKitRequester.h"

#include "platform/dispatch/DispatchQueue.h"
#include "support/AvailableTip.h"

#include <iostream>
#include <set>
#include <string>

namespace orbiscribe {

StoreKitRequester::StoreKitRequester(PaymentBackend &backend, DispatchQueue &mainQueue)
    : backend_(backend)
    , mainQueue_(mainQueue)
{}

std::shared_ptr<StoreKitRequester::ProductsSubject> StoreKitRequester::products()
{
    // The backend takes a set, so duplicate identifiers collapse into one.
    std::set<std::string> identifiers(tipProductIdentifiers.begin(), tipProductIdentifiers.end());
    auto request = backend_.makeProductsRequest(std::move(identifiers));
    auto subject = std::make_shared<ProductsSubject>();
    {
        std::lock_guard lock(mutex_);
        // Keyed by the request's address, the same object the backend passes back with its answer.
        // The stored shared_ptr keeps the request alive, which keeps that address valid and
        // distinct.
        activeRequests_[request.get()] = ActiveRequest{request, subject};
    }
    request->start(
        [weakSelf = weak_from_this()](ProductsRequest &answered, const ProductsResponse &response) {
            if (auto self = weakSelf.lock())
                self->productsRequestDidReceiveResponse(answered, response);
        });
    return subject;
}

void StoreKitRequester::productsRequestDidReceiveResponse(ProductsRequest &request,
                                                          const ProductsResponse &response)
{
    std::shared_ptr<ProductsSubject> subject;
    {
        std::lock_guard lock(mutex_);
        // The subject is copied out under the lock, so the warning and the send below run without
        // it.
        if (auto entry = activeRequests_.find(&request); entry != activeRequests_.end())
            subject = entry->second.subject;
    }
    if (!subject) {
        std::cout << "Warning: Received response " << response.description()
                  << " for unregistered request " << request.description() << std::endl;
        return;
    }
    // The product list is copied into the closure because the response may be gone when the main
    // queue runs it. The value is sent before the completion, so later subscribers get the list
    // and then the end.
    mainQueue_.async([subject, products = response.products] {
        subject->send(products);
        subject->sendCompletion(ProductsSubject::Completion::finished());
    });
}

} // namespace orbiscribe
