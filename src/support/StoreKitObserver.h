// Watches the store's transactions: records bought tips and tells the tip jar how it went.
#pragma once

#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/PassthroughSubject.h"
#include "platform/store/PaymentBackend.h"
#include "support/StoreKitRequester.h"
#include "support/Tip.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

class DispatchQueue;
class TipStore;

/// Building it starts the one products request. A bought tip is recorded before its success is
/// sent, and its transaction is finished only once it is recorded: a purchase reported before
/// the products are known waits for them, and one whose product never shows up stays with the
/// store, which reports it again at the next launch. Transactions arrive on the main thread
/// (the backend's contract), and outcomes are sent there.
class StoreKitObserver final : public PaymentTransactionObserver
{
public:
    /// The backend, the tip store and the main queue are borrowed for the life of this object.
    StoreKitObserver(PaymentBackend &paymentQueue, TipStore &tipStore, DispatchQueue &mainQueue);
    ~StoreKitObserver() override;

    PaymentBackend &paymentQueue() { return paymentQueue_; }
    /// Each purchase's outcome: the recorded tip, or the error.
    Publisher<PurchaseResult> &purchasedSubject() { return purchasedSubject_; }
    /// The product list, once it is known; later subscribers get it at once.
    StoreKitRequester::ProductsSubject &productsPublisher() { return *productsPublisher_; }
    /// The last product list delivered; empty until then.
    std::vector<Product> products() const;
    /// Bought tips waiting for their product to be known.
    std::size_t pendingPurchaseCount() const;

    void
    paymentQueueUpdatedTransactions(PaymentBackend &backend,
                                    const std::vector<PaymentTransaction> &transactions) override;

private:
    void handlePurchased(const PaymentTransaction &transaction);
    void didReceiveProducts(const std::vector<Product> &products);
    /// Records the tip of the transaction's product and sends it; false when the product is
    /// not in the list or the tip could not be recorded.
    bool recordPurchase(const std::vector<Product> &products,
                        const PaymentTransaction &transaction);

    PaymentBackend &paymentQueue_;
    TipStore &tipStore_;
    std::shared_ptr<StoreKitRequester> requester_;
    PassthroughSubject<PurchaseResult> purchasedSubject_;
    std::shared_ptr<StoreKitRequester::ProductsSubject> productsPublisher_;
    mutable std::mutex mutex_;
    std::vector<Product> products_;
    std::vector<PaymentTransaction> pendingPurchases_;
    std::vector<AnyCancellable> cancellables_;
};

} // namespace orbiscribe
