// An empty marker after the last row that reports when it comes into view of the list's scroll
// area. Where the web view has no IntersectionObserver it falls back to comparing positions on
// scroll, so paging still works.
import { useEffect, useRef } from 'react';

export interface ScrollSentinelProps {
  // The scroll area the sentinel is seen through.
  root: HTMLElement | null;
  onVisibleChange: (visible: boolean) => void;
  // How far ahead of the end the next page is asked for.
  margin?: number;
}

export function ScrollSentinel({ root, onVisibleChange, margin = 160 }: ScrollSentinelProps) {
  const ref = useRef<HTMLDivElement>(null);
  const report = useRef(onVisibleChange);
  report.current = onVisibleChange;

  useEffect(() => {
    const sentinel = ref.current;
    if (!sentinel || !root) return;
    if (typeof IntersectionObserver === 'function') {
      const observer = new IntersectionObserver(
        (entries) => {
          const entry = entries[entries.length - 1];
          if (entry) report.current(entry.isIntersecting);
        },
        { root, rootMargin: `0px 0px ${margin}px 0px` },
      );
      observer.observe(sentinel);
      return () => {
        observer.disconnect();
        report.current(false);
      };
    }
    let last: boolean | null = null;
    const check = () => {
      const visible = sentinel.getBoundingClientRect().top <= root.getBoundingClientRect().bottom + margin;
      if (visible !== last) {
        last = visible;
        report.current(visible);
      }
    };
    check();
    root.addEventListener('scroll', check, { passive: true });
    return () => {
      root.removeEventListener('scroll', check);
      report.current(false);
    };
  }, [root, margin]);

  return <div ref={ref} className="email-list__sentinel" aria-hidden="true" />;
}
