// Transaction states, each handled as the tip jar needs it.
#include "support/StoreKitObserver.h"

#include "support/TipStore.h"

#include <algorithm>

namespace orbiscribe {

// requester_ is made with make_shared because it relies on weak_from_this; a requester not owned
// by a shared_ptr would drop every answer.
StoreKitObserver::StoreKitObserver(PaymentBackend &paymentQueue, TipStore &tipStore,
                                   DispatchQueue &mainQueue)
    : paymentQueue_(paymentQueue)
    , tipStore_(tipStore)
    , requester_(std::make_shared<StoreKitRequester>(paymentQueue, mainQueue))
{
    // The publisher is kept so productsPublisher() can hand it out. The sink's lambda holds a raw
    // this, so its delivery must not outlive this object; its cancellable lives in cancellables_.
    productsPublisher_ = requester_->products();
    productsPublisher_
        ->sink([this](const std::vector<Product> &products) { didReceiveProducts(products); })
        .store(cancellables_);
}

StoreKitObserver::~StoreKitObserver()
{
    paymentQueue_.removeTransactionObserver(*this);
    // The completion tells purchase subscribers that no more outcomes will come.
    purchasedSubject_.sendCompletion();
}

std::vector<Product> StoreKitObserver::products() const
{
    // Returns a copy made under the lock, so callers on other threads get a whole list.
    std::lock_guard lock(mutex_);
    return products_;
}

std::size_t StoreKitObserver::pendingPurchaseCount() const
{
    std::lock_guard lock(mutex_);
    return pendingPurchases_.size();
}

void StoreKitObserver::paymentQueueUpdatedTransactions(
    PaymentBackend &, const std::vector<PaymentTransaction> &transactions)
{
    for (const PaymentTransaction &transaction : transactions) {
        switch (transaction.state) {
        case PaymentTransactionState::purchased:
            handlePurchased(transaction);
            break;
        case PaymentTransactionState::failed:
            // A failed transaction is finished at once, since nothing is owed. A deferred one is
            // left open so the store can report it again once it is approved.
            purchasedSubject_.send(
                std::unexpected(PurchaseError::unableToPurchase("Unable to purchase")));
            paymentQueue_.finishTransaction(transaction);
            break;
        case PaymentTransactionState::deferred:
            // Someone else must approve it first; the tip jar gets its buttons back meanwhile.
            purchasedSubject_.send(std::unexpected(PurchaseError::deferred()));
            break;
        // Purchasing and restored transactions are neither reported nor finished.
        case PaymentTransactionState::purchasing:
        case PaymentTransactionState::restored:
            break;
        }
    }
}

void StoreKitObserver::handlePurchased(const PaymentTransaction &transaction)
{
    // products() takes a snapshot under the lock; recordPurchase then runs without holding it.
    if (recordPurchase(products(), transaction)) {
        paymentQueue_.finishTransaction(transaction);
        return;
    }
    std::lock_guard lock(mutex_);
    // The store can report an unfinished transaction again; the identifier check keeps one pending
    // entry per transaction.
    const bool known = std::ranges::any_of(pendingPurchases_, [&](const PaymentTransaction &p) {
        return p.transactionIdentifier == transaction.transactionIdentifier;
    });
    if (!known)
        pendingPurchases_.push_back(transaction);
}

void StoreKitObserver::didReceiveProducts(const std::vector<Product> &products)
{
    // Pending purchases are taken out under the lock and recorded outside it. Subscribers that
    // receive the tip can then call products() or pendingPurchaseCount() without locking the
    // non-recursive mutex a second time.
    std::vector<PaymentTransaction> pending;
    {
        std::lock_guard lock(mutex_);
        products_ = products;
        pending = std::move(pendingPurchases_);
        // A moved-from vector's contents are unspecified; clear makes sure it is empty.
        pendingPurchases_.clear();
    }
    std::vector<PaymentTransaction> stillPending;
    for (const PaymentTransaction &transaction : pending) {
        if (recordPurchase(products, transaction))
            paymentQueue_.finishTransaction(transaction);
        else
            stillPending.push_back(transaction);
    }
    std::lock_guard lock(mutex_);
    // Leftovers go in at the front, so they stay ahead of any purchase that handlePurchased added
    // while the lock was free.
    pendingPurchases_.insert(pendingPurchases_.begin(), stillPending.begin(), stillPending.end());
}

bool StoreKitObserver::recordPurchase(const std::vector<Product> &products,
                                      const PaymentTransaction &transaction)
{
    const auto product =
        std::ranges::find(products, transaction.productIdentifier, &Product::productIdentifier);
    // When the product is not found or the tip is not recorded, the caller keeps the transaction
    // unfinished, so no tip is lost.
    if (product == products.end())
        return false;
    const Tip tip{product->price, product->priceLocale};
    if (!tipStore_.record(tip))
        return false;
    // Sent only after the record succeeds.
    purchasedSubject_.send(tip);
    return true;
}

} // namespace orbiscribe
