// Prints libpci's device list in list order, the way the tool walks it, so the
// harness tests can check what a staged tree looks like from inside.
extern "C" {
#include <pci/pci.h>
}

#include <cstdio>

int main() {
  pci_access* access = pci_alloc();
  pci_init(access);
  pci_scan_bus(access);
  for (pci_dev* dev = access->devices; dev != nullptr; dev = dev->next) {
    pci_fill_info(dev, PCI_FILL_IDENT | PCI_FILL_BASES | PCI_FILL_CLASS | PCI_FILL_SIZES);
    std::printf("%04x:%02x:%02x.%x %04x:%04x class=%04x bar5=%llx size=%llx\n", dev->domain,
                dev->bus, dev->dev, dev->func, dev->vendor_id, dev->device_id, dev->device_class,
                static_cast<unsigned long long>(dev->base_addr[5]),
                static_cast<unsigned long long>(dev->size[5]));
  }
  pci_cleanup(access);
  return 0;
}
