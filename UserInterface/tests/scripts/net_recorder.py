# A stand-in for the interface's windows and handlers: any method called on it is recorded.


class Recorder:
    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return lambda *args: self.calls.append((name, args))

    def names(self):
        return [name for name, _ in self.calls]

    def has(self, name):
        return name in self.names()

    def args(self, name):
        return [args for n, args in self.calls if n == name][-1]
