// Placeholder: the module's load-time initialiser lands with the driver.
