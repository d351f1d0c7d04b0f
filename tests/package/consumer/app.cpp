// The consumer's own library, whose target is named `app`.
int add(int left, int right) {
    return left + right;
}
