import type { ReactNode } from "react";

import { Outside } from "../outside";
import type { Row } from "./words";

// A name and a value in `code`, with a detail below it when there is one. A value may be the
// system's own text (a path, a message of the operating system's), so it is drawn isolated from
// the detail and the act beside it.
export function ReadingRow({ name, value, detail }: { name: string; value: string; detail?: string | null }) {
  return (
    <div className="service-row">
      <dt>{name}</dt>
      <dd>
        <code><Outside text={value} /></code>
        {detail ? <span className="detail copyable">{detail}</span> : null}
      </dd>
    </div>
  );
}

// A reading row whose spoken form differs from what is shown, with an act after its value.
export function SpokenRow({ row, act }: { row: Row; act?: ReactNode }) {
  return (
    <div className="service-row">
      <dt>
        <span aria-hidden={row.spokenLabel ? true : undefined}>{row.label}</span>
        {row.spokenLabel ? <span className="said">{row.spokenLabel}</span> : null}
      </dt>
      <dd>
        <code aria-hidden={row.spokenValue ? true : undefined}><Outside text={row.value} /></code>
        {row.spokenValue ? <span className="said">{row.spokenValue}</span> : null}
        {act}
      </dd>
    </div>
  );
}

// A section labelled by its heading, its rows in one list.
export function SheetSection({ id, title, head, children }: { id: string; title: string; head?: ReactNode; children: ReactNode }) {
  return (
    <section aria-labelledby={id}>
      {head ? (
        <div className="section-head">
          <h2 id={id}>{title}</h2>
          {head}
        </div>
      ) : (
        <h2 id={id}>{title}</h2>
      )}
      {children}
    </section>
  );
}
